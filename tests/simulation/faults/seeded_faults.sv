// The faults that the designs of yuv_design.sv can be built with, one each.
package seeded_faults;
  localparam int NO_FAULT = 0;
  localparam int FLOOR_ROUNDING = 1;    // the rounding bit forgotten
  localparam int SWAPPED_UV = 2;        // the chroma outputs crossed
  localparam int BT709_TAPS = 3;        // the other standard's coefficients
  localparam int LOGICAL_SHIFT = 4;     // >> where >>> was meant
  localparam int ONE_ENTRY_LATE = 5;    // a pipeline stage too many
  localparam int RANDOM_BIT_FLIPS = 6;  // now and then one bit wrong
  localparam int FAULT_COUNT = 7;
endpackage
