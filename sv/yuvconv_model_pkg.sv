// yuvconv_model_pkg: the yuvconv golden model written in plain SystemVerilog,
// for simulators without DPI-C (Icarus Verilog, iverilog -g2012) and for
// testbenches that would rather not load a shared library. The same functions,
// and the same results to the last bit, as yuvconv_pkg and the yuvconv program.
//
//   import yuvconv_model_pkg::*;
//   yuv = {y_conv(r, g, b), u_conv(r, g, b), v_conv(r, g, b)};
`ifndef YUVCONV_MODEL_PKG_SV
`define YUVCONV_MODEL_PKG_SV
package yuvconv_model_pkg;

  // The taps: each coefficient times 512, its fraction cut off.
  //                          on R             on G             on B           offset
  localparam int Y_R = 131,  Y_G = 258,  Y_B = 50,   Y_OFFSET = 16;   // Y, 16 to 235
  localparam int U_R = -75,  U_G = -148, U_B = 224,  U_OFFSET = 128;  // U (Cb), 16 to 240
  localparam int V_R = 224,  V_G = -188, V_B = -36,  V_OFFSET = 128;  // V (Cr), 16 to 240

  // The weighted sum rounded to the nearest integer, halves going up
  // (floor((s + 256) / 512), arithmetic shifts), offset and limited.
  function automatic byte unsigned yuvconv_component(
      input byte unsigned r, input byte unsigned g, input byte unsigned b,
      input int tap_r, input int tap_g, input int tap_b, input int offset, input int top);
    int ri, gi, bi, s, q;
    // Widened to signed ints first, so that the products are signed.
    ri = {24'd0, r};
    gi = {24'd0, g};
    bi = {24'd0, b};
    s = tap_r * ri + tap_g * gi + tap_b * bi;
    q = (s >>> 9) + ((s >>> 8) & 1) + offset;
    if (q > top) q = top;
    if (q < 16) q = 16;
    return q[7:0];
  endfunction

  // Y, 16 to 235.
  function automatic byte unsigned y_conv(input byte unsigned r, input byte unsigned g,
                                          input byte unsigned b);
    return yuvconv_component(r, g, b, Y_R, Y_G, Y_B, Y_OFFSET, 235);
  endfunction
  // U (Cb), 16 to 240; 128 for no chroma.
  function automatic byte unsigned u_conv(input byte unsigned r, input byte unsigned g,
                                          input byte unsigned b);
    return yuvconv_component(r, g, b, U_R, U_G, U_B, U_OFFSET, 240);
  endfunction
  // V (Cr), 16 to 240; 128 for no chroma.
  function automatic byte unsigned v_conv(input byte unsigned r, input byte unsigned g,
                                          input byte unsigned b);
    return yuvconv_component(r, g, b, V_R, V_G, V_B, V_OFFSET, 240);
  endfunction

endpackage
`endif
