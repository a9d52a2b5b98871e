// yuvconv_tb: checks a list that yuvconv wrote against the golden model.
//
// Loads a stimulus list and the list that yuvconv wrote for it with
// $readmemh, calls the model (yuvconv_pkg, through DPI-C) for every stimulus
// line, compares, and prints every mismatch with its index and one summary
// line. Stimulus lines are flag_R_G_B in the canonical spelling (1_ff_00_00:
// the flag in up to eight hex digits, each component in two); comment lines
// start with "//". Lines are counted from 0 and comment lines are not counted,
// as $readmemh counts them.
//
//   +stimulus=FILE  the stimulus list (required)
//   +expected=FILE  the list yuvconv wrote for it (required)
//   +results=FILE   writes the model's Y_U_V for every stimulus line there,
//                   with $writememh (one 24-bit word a line), and reads the
//                   file back: $writememh reports no failed write (a full
//                   disk), so a file that does not hold every value is a FAIL
//
// Ends with $finish when every line agrees, with $fatal otherwise. The lists
// hold at most MAX_LINES lines; raise it for longer ones (-GMAX_LINES=...).
module yuvconv_tb;
  import yuvconv_pkg::*;

  parameter int MAX_LINES = 1 << 20;

  // $readmemh leaves the words it does not reach as they were: a bit above
  // every value a line can hold marks them, which counts the lines. A
  // stimulus word holds a flag of up to eight hex digits (100_00_00_00 is a
  // line, and passes through), then R, G and B.
  localparam logic [56:0] NO_STIMULUS = 57'h100_0000_0000_0000;
  localparam logic [24:0] NO_EXPECTED = 25'h100_0000;

  logic [56:0] stimulus[0:MAX_LINES-1];
  logic [24:0] expected[0:MAX_LINES-1];
  logic [23:0] results[0:MAX_LINES-1];
  logic [24:0] written[0:MAX_LINES-1];

  string stimulus_file, expected_file, results_file;
  int lines, expected_lines, mismatches, written_lines;
  bit results_lost;
  byte unsigned flag, r, g, b;
  logic [23:0] model;

  initial begin
    if (!$value$plusargs("stimulus=%s", stimulus_file) ||
        !$value$plusargs("expected=%s", expected_file))
      $fatal(1, "usage: +stimulus=FILE +expected=FILE [+results=FILE]");

    for (int i = 0; i < MAX_LINES; i++) begin
      stimulus[i] = NO_STIMULUS;
      expected[i] = NO_EXPECTED;
    end
    $readmemh(stimulus_file, stimulus);
    $readmemh(expected_file, expected);
    lines = 0;
    while (lines < MAX_LINES && stimulus[lines] !== NO_STIMULUS) lines++;
    expected_lines = 0;
    while (expected_lines < MAX_LINES && expected[expected_lines] !== NO_EXPECTED)
      expected_lines++;

    mismatches = 0;
    for (int i = 0; i < lines; i++) begin
      {flag, r, g, b} = stimulus[i][31:0];
      if (flag != 0) model = {y_conv(r, g, b), u_conv(r, g, b), v_conv(r, g, b)};
      else model = {r, g, b};
      results[i] = model;
      if (i < expected_lines && expected[i] !== {1'b0, model}) begin
        mismatches++;
        $display("mismatch at %0d: stimulus %h_%h_%h_%h, expected %h_%h_%h, model %h_%h_%h",
                 i, flag, r, g, b, expected[i][23:16], expected[i][15:8], expected[i][7:0],
                 model[23:16], model[15:8], model[7:0]);
      end
    end

    // Read the results back: a write that failed, or stopped short on a full
    // disk, leaves a file that does not hold every value.
    results_lost = 0;
    if ($value$plusargs("results=%s", results_file) && lines > 0) begin
      $writememh(results_file, results, 0, lines - 1);
      for (int i = 0; i < MAX_LINES; i++) written[i] = NO_EXPECTED;
      $readmemh(results_file, written);
      written_lines = 0;
      while (written_lines < MAX_LINES && written[written_lines] !== NO_EXPECTED) written_lines++;
      if (written_lines != lines) results_lost = 1;
      for (int i = 0; i < lines && !results_lost; i++)
        if (written[i] !== {1'b0, results[i]}) results_lost = 1;
      if (results_lost)
        $display("yuvconv_tb: %s does not read back as written (%0d of %0d lines): the write failed",
                 results_file, written_lines, lines);
    end

    if (lines == 0 || expected_lines != lines || mismatches != 0 || results_lost) begin
      $display("yuvconv_tb: FAIL: %0d stimulus lines, %0d expected lines, %0d mismatches%s",
               lines, expected_lines, mismatches, results_lost ? ", results not written" : "");
      $fatal(1, "yuvconv_tb failed");
    end
    $display("yuvconv_tb: PASS: %0d lines, 0 mismatches", lines);
    $finish;
  end
endmodule
