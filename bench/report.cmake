if(TARGET rukal_shell)
  rukal_bench(report_bench rukal_shell)
endif()
