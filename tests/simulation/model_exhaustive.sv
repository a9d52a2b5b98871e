// The plain SystemVerilog model (yuvconv_model_pkg) against the C library
// through DPI-C (yuvconv_pkg) on every RGB triple: each of Y, U and V must
// agree on all 2^24. Prints the first differences and one summary line; ends
// with $fatal on any difference.
module model_exhaustive;
  int differences;
  byte unsigned r, g, b;
  logic [23:0] model, dpi;

  initial begin
    differences = 0;
    for (int rgb = 0; rgb < (1 << 24); rgb++) begin
      {r, g, b} = rgb[23:0];
      model = {yuvconv_model_pkg::y_conv(r, g, b), yuvconv_model_pkg::u_conv(r, g, b),
               yuvconv_model_pkg::v_conv(r, g, b)};
      dpi = {yuvconv_pkg::y_conv(r, g, b), yuvconv_pkg::u_conv(r, g, b),
                 yuvconv_pkg::v_conv(r, g, b)};
      if (model !== dpi) begin
        if (differences < 10)
          $display("difference at %h_%h_%h: model %h_%h_%h, C library %h_%h_%h", r, g, b,
                   model[23:16], model[15:8], model[7:0],
                   dpi[23:16], dpi[15:8], dpi[7:0]);
        differences++;
      end
    end
    if (differences != 0) begin
      $display("model_exhaustive: FAIL: %0d of 16777216 triples differ", differences);
      $fatal(1, "model_exhaustive failed");
    end
    $display("model_exhaustive: PASS: 16777216 triples agree");
    $finish;
  end
endmodule
