// Colour lists: the text format that the converter reads and writes, in its
// three parts: the classes of its bytes, the entry record and output line,
// and the exact field scanner. A line whose first byte is '/' is a comment
// line, copied as it stands; any other line is a data line.
#ifndef YUVCONV_COLOUR_LIST_H
#define YUVCONV_COLOUR_LIST_H

#include "byte_classes.h"
#include "entry_record.h"
#include "field_scanner.h"

#endif  // YUVCONV_COLOUR_LIST_H
