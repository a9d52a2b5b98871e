// flow_tb: drives a stimulus list through the design under test (rgb2yuv)
// and writes what it answers, for yuvconv-check to judge; runs in any
// simulator (Icarus Verilog and Verilator among them).
//
// Loads the stimulus with $readmemh (flag_RR_GG_BB, the flag in up to eight
// hex digits; comment lines start with "//"), feeds one entry a clock, and
// writes the design's Y_U_V for every entry with $writememh, one 24-bit word
// a line, then reads the file back: $writememh reports no failed write. It
// also compares each answer with the plain SystemVerilog model
// (yuvconv_model_pkg) as it goes, and prints the first differences.
//
//   +stimulus=FILE  the stimulus list (required)
//   +results=FILE   where the design's results go (required)
//
// Ends with $finish when the results are written and agree with the model,
// with $fatal otherwise. The list holds at most MAX_LINES entries.
module flow_tb;
  import yuvconv_model_pkg::*;

  parameter int MAX_LINES = 1 << 16;

  // $readmemh leaves the words it does not reach as they were: a bit above
  // every value a line can hold marks them, which counts the lines.
  localparam logic [56:0] NO_STIMULUS = 57'h100_0000_0000_0000;
  localparam logic [24:0] NO_RESULT = 25'h100_0000;

  logic [56:0] stimulus[0:MAX_LINES-1];
  logic [23:0] results[0:MAX_LINES-1];
  logic [24:0] written[0:MAX_LINES-1];
  string stimulus_file, results_file;
  int lines, answers, differences, written_lines, i;
  bit results_lost;

  logic clk = 1'b0, rst_n = 1'b0, in_valid = 1'b0, out_valid;
  logic [7:0] flag, r, g, b, y, u, v;
  rgb2yuv dut (.clk, .rst_n, .in_valid, .flag, .r, .g, .b, .out_valid, .y, .u, .v);
  initial forever #5 clk = ~clk;

  // The model's answer for a stimulus word: converted, or passed through
  // where the flag's low byte is zero.
  function automatic logic [23:0] model(input logic [31:0] word);
    logic [7:0] f, mr, mg, mb;
    {f, mr, mg, mb} = word;
    if (f == 8'd0) return {mr, mg, mb};
    return {y_conv(mr, mg, mb), u_conv(mr, mg, mb), v_conv(mr, mg, mb)};
  endfunction

  // Every answer in order, compared with the model as it comes.
  logic [23:0] expected_answer;
  initial forever begin
    @(posedge clk);
    if (out_valid && answers < lines) begin
      results[answers] = {y, u, v};
      expected_answer = model(stimulus[answers][31:0]);
      if ({y, u, v} !== expected_answer) begin
        if (differences < 10)
          $display("flow_tb: entry %0d: stimulus %h_%h_%h_%h, design %h_%h_%h, model %h_%h_%h",
                   answers, stimulus[answers][31:24], stimulus[answers][23:16],
                   stimulus[answers][15:8], stimulus[answers][7:0], y, u, v,
                   expected_answer[23:16], expected_answer[15:8], expected_answer[7:0]);
        differences++;
      end
      answers++;
    end
  end

  initial begin
    if (!$value$plusargs("stimulus=%s", stimulus_file) ||
        !$value$plusargs("results=%s", results_file))
      $fatal(1, "usage: +stimulus=FILE +results=FILE");
    for (i = 0; i < MAX_LINES; i++) stimulus[i] = NO_STIMULUS;
    $readmemh(stimulus_file, stimulus);
    lines = 0;
    while (lines < MAX_LINES && stimulus[lines] !== NO_STIMULUS) lines++;
    if (lines == 0) $fatal(1, "flow_tb: no entries in %s", stimulus_file);
    answers = 0;
    differences = 0;

    repeat (2) @(negedge clk);
    rst_n = 1'b1;
    for (i = 0; i < lines; i++) begin
      @(negedge clk);
      in_valid = 1'b1;
      {flag, r, g, b} = stimulus[i][31:0];
    end
    @(negedge clk);
    in_valid = 1'b0;
    // The pipeline's depth, and a margin: a design that loses entries must
    // not hang the run.
    i = 0;
    while (answers < lines && i < 100) begin
      @(negedge clk);
      i++;
    end

    if (answers > 0) $writememh(results_file, results, 0, answers - 1);
    for (i = 0; i < MAX_LINES; i++) written[i] = NO_RESULT;
    $readmemh(results_file, written);
    written_lines = 0;
    while (written_lines < MAX_LINES && written[written_lines] !== NO_RESULT) written_lines++;
    results_lost = written_lines != answers;
    for (i = 0; i < answers && !results_lost; i++)
      if (written[i] !== {1'b0, results[i]}) results_lost = 1;

    if (results_lost)
      $display("flow_tb: %s does not read back as written (%0d of %0d lines): the write failed",
               results_file, written_lines, answers);
    $display("flow_tb: %0d entries, %0d answers written to %s, %0d differ from the model",
             lines, answers, results_file, differences);
    if (answers != lines || differences != 0 || results_lost) $fatal(1, "flow_tb failed");
    $finish;
  end
endmodule
