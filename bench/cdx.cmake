rukal_bench(cdx_bench rukal_table)
