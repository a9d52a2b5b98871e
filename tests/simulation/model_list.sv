// The plain SystemVerilog model (yuvconv_model_pkg) on a stimulus list,
// against the list that yuvconv wrote for it: every line read with
// $readmemh, converted by the model where the flag is set and passed through
// where it is clear, must equal yuvconv's line, and the counts must agree.
// Runs in any simulator (Icarus Verilog included). Prints the first
// differences and one summary line; ends with $fatal on any difference.
module model_list;
  import yuvconv_model_pkg::*;

  parameter int MAX_LINES = 1 << 16;
  // $readmemh leaves the words it does not reach as they were: a bit above
  // every value a line can hold marks them, which counts the lines. A
  // stimulus word holds a flag of up to eight hex digits (100_00_00_00 is a
  // line, and passes through), then R, G and B.
  localparam logic [56:0] NO_STIMULUS = 57'h100_0000_0000_0000;
  localparam logic [24:0] NO_EXPECTED = 25'h100_0000;

  logic [56:0] stimulus[0:MAX_LINES-1];
  logic [24:0] expected[0:MAX_LINES-1];
  string stimulus_file, expected_file;
  int lines, expected_lines, differences, i;
  byte unsigned flag, r, g, b;
  logic [23:0] model;

  initial begin
    if (!$value$plusargs("stimulus=%s", stimulus_file) ||
        !$value$plusargs("expected=%s", expected_file))
      $fatal(1, "usage: +stimulus=FILE +expected=FILE");
    for (i = 0; i < MAX_LINES; i++) begin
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

    differences = 0;
    for (i = 0; i < lines && i < expected_lines; i++) begin
      {flag, r, g, b} = stimulus[i][31:0];
      if (flag != 0) model = {y_conv(r, g, b), u_conv(r, g, b), v_conv(r, g, b)};
      else model = {r, g, b};
      if (expected[i] !== {1'b0, model}) begin
        if (differences < 10)
          $display("difference at %0d: stimulus %h_%h_%h_%h, yuvconv %h, model %h", i, flag, r,
                   g, b, expected[i][23:0], model);
        differences++;
      end
    end
    if (lines == 0 || expected_lines != lines || differences != 0) begin
      $display("model_list: FAIL: %0d stimulus lines, %0d expected lines, %0d differences",
               lines, expected_lines, differences);
      $fatal(1, "model_list failed");
    end
    $display("model_list: PASS: %0d lines agree", lines);
    $finish;
  end
endmodule
