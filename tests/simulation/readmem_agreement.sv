// Icarus Verilog has no DPI-C, but it reads lists with $readmemh as every
// simulator does: this bench loads a stimulus list, the list that yuvconv
// wrote for it and the results that the DPI-C model gave for it in another
// simulator ($writememh), and checks that it reads the same number of lines
// and the same value on every one, and that clear flags passed the colour
// through. Prints one summary line; ends with $fatal on any difference.
module readmem_agreement;
  parameter int MAX_LINES = 1 << 16;

  logic [56:0] stimulus[0:MAX_LINES-1];
  logic [24:0] expected[0:MAX_LINES-1];
  logic [24:0] results[0:MAX_LINES-1];

  string stimulus_file, expected_file, results_file;
  int stimulus_lines, expected_lines, result_lines, differences, i;

  initial begin
    if (!$value$plusargs("stimulus=%s", stimulus_file) ||
        !$value$plusargs("expected=%s", expected_file) ||
        !$value$plusargs("results=%s", results_file))
      $fatal(1, "usage: +stimulus=FILE +expected=FILE +results=FILE");
    // Words that $readmemh does not reach keep a bit above every value (a
    // stimulus flag takes up to eight hex digits).
    for (i = 0; i < MAX_LINES; i++) begin
      stimulus[i] = 57'h100_0000_0000_0000;
      expected[i] = 25'h100_0000;
      results[i] = 25'h100_0000;
    end
    $readmemh(stimulus_file, stimulus);
    $readmemh(expected_file, expected);
    $readmemh(results_file, results);
    stimulus_lines = 0;
    while (stimulus_lines < MAX_LINES && stimulus[stimulus_lines] !== 57'h100_0000_0000_0000)
      stimulus_lines++;
    expected_lines = 0;
    while (expected_lines < MAX_LINES && expected[expected_lines] !== 25'h100_0000)
      expected_lines++;
    result_lines = 0;
    while (result_lines < MAX_LINES && results[result_lines] !== 25'h100_0000) result_lines++;

    differences = 0;
    for (i = 0; i < expected_lines; i++) begin
      if (expected[i] !== results[i] ||
          (stimulus[i][31:24] == 0 && expected[i] !== {1'b0, stimulus[i][23:0]})) begin
        differences++;
        $display("difference at %0d: stimulus %h, expected %h, model %h", i, stimulus[i],
                 expected[i], results[i]);
      end
    end
    if (stimulus_lines == 0 || expected_lines != stimulus_lines ||
        result_lines != stimulus_lines || differences != 0) begin
      $display("readmem_agreement: FAIL: %0d stimulus, %0d expected, %0d model lines, %0d differences",
               stimulus_lines, expected_lines, result_lines, differences);
      $fatal(1, "readmem_agreement failed");
    end
    $display("readmem_agreement: PASS: %0d lines agree", expected_lines);
    $finish;
  end
endmodule
