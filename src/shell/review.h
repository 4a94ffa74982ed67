// The review windows of the two registers, opened by the panel's review tiles: a
// full-screen grid over the register's staging table with the review button bar. The
// window is non-modal; its procedure returns as soon as it is shown, and closing it
// leaves the staging table open.
#pragma once

#include <string>
#include <vector>

#include "kit/table_model.h"

namespace rukal {

namespace kit {
class Browse;
class Window;
}  // namespace kit

// How a staging field becomes its review cell's text.
enum class ReviewRule {
  Text,        // the stored text, trailing blanks included
  Voucher,     // "@Z 9999"
  Amount,      // "@Z 99,999,999.99"
  Rate,        // "@Z 9999.9999"
  DateColumn,  // the date format; an empty date as blanks of the same shape
};

// One column of a review grid: its heading, the staging field it shows and its rule.
struct ReviewColumn {
  const char* heading;
  const char* field;
  ReviewRule rule;
};

// The settings of one register's review: the staging file, its alias and its columns.
struct ReviewSpec {
  const char* file;   // "compraxls.dbf"
  const char* alias;  // "compraxls"
  std::vector<ReviewColumn> columns;
};

// The purchase review's settings (40 columns) and the sales review's (36 columns).
const ReviewSpec& purchaseReview();
const ReviewSpec& salesReview();

// The text of a value under a review rule (code page 437).
std::string reviewText(ReviewRule rule, const Value& value);

// The grid columns of a review over the fields of the table's schema; a field the
// table lacks gives a column of blanks.
std::vector<kit::BrowseColumn> reviewGridColumns(const ReviewSpec& spec, const Schema& schema);

// Opens the review of a register; answers its window, or null when none was made (the
// staging file missing, or its table not to be had).
kit::Window* openReview(const ReviewSpec& spec);

// COMPRA33(): the purchase review window over compraxls.
void COMPRA33();

// VENTA33(): the sales review window over ventaxls.
void VENTA33();

}  // namespace rukal
