// Drives every seeded-fault design with one stimulus list, read with
// $readmemh as words {flag, R, G, B}, and writes each design's results with
// $writememh, one file a design: +results=PREFIX gives PREFIX0.results (no
// fault) to PREFIX6.results, in the order of the seeded_faults package.
module fault_tb;
  import seeded_faults::*;
  localparam int MAX_ENTRIES = 1 << 16;

  logic clk = 1'b0;
  logic [31:0] stimulus [0:MAX_ENTRIES-1];
  logic [31:0] entry;
  string stimulus_file, results_prefix;
  int entries, index;
  event sample, write_results;

  for (genvar f = 0; f < FAULT_COUNT; f++) begin : designs
    logic [23:0] yuv;
    logic [23:0] results [0:MAX_ENTRIES-1];
    yuv_design #(.FAULT(f)) dut (.clk(clk), .entry(entry), .yuv(yuv));
    always @(sample) results[index] <= yuv;
    always @(write_results)
      $writememh($sformatf("%s%0d.results", results_prefix, f), results, 0, entries - 1);
  end

  // Each event is followed by a delay, so the blocks that it wakes read
  // index and entries before anything changes them.
  initial begin
    if (!$value$plusargs("stimulus=%s", stimulus_file) ||
        !$value$plusargs("results=%s", results_prefix) ||
        !$value$plusargs("entries=%d", entries) || entries < 1 || entries > MAX_ENTRIES)
      $fatal(1, "usage: +stimulus=FILE +entries=N +results=PREFIX");
    $readmemh(stimulus_file, stimulus, 0, entries - 1);
    for (index = 0; index < entries; index++) begin
      entry = stimulus[index];
      #1 clk = 1'b1;
      #1 -> sample;
      #1 clk = 1'b0;
    end
    index = 0;
    -> write_results;
    #1 $finish;
  end
endmodule
