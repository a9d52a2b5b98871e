// yuvconv_pkg: the yuvconv golden model for SystemVerilog testbenches, through
// DPI-C. The functions are those of the C library libyuvconv.so.1, the same
// arithmetic as the yuvconv program to the last bit: BT.601 studio-range Y,
// U (Cb) and V (Cr) from full-range 8-bit R, G and B. Verilator links it
// (-LDFLAGS "$(pkg-config --libs yuvconv)"); simulators that load DPI-C code
// at run time name its link libyuvconv.so without the suffix, for example
// -sv_lib /usr/lib/x86_64-linux-gnu/libyuvconv (Debian: libyuvconv-dev).
// Without DPI-C (Icarus Verilog), use yuvconv_model_pkg.sv, the same functions
// in plain SystemVerilog.
//
//   import yuvconv_pkg::*;
//   yuv = {y_conv(r, g, b), u_conv(r, g, b), v_conv(r, g, b)};
`ifndef YUVCONV_PKG_SV
`define YUVCONV_PKG_SV
package yuvconv_pkg;

  // Y, 16 to 235.
  import "DPI-C" pure yuvconv_y_conv = function byte unsigned y_conv(
      input byte unsigned r, input byte unsigned g, input byte unsigned b);
  // U (Cb), 16 to 240; 128 for no chroma.
  import "DPI-C" pure yuvconv_u_conv = function byte unsigned u_conv(
      input byte unsigned r, input byte unsigned g, input byte unsigned b);
  // V (Cr), 16 to 240; 128 for no chroma.
  import "DPI-C" pure yuvconv_v_conv = function byte unsigned v_conv(
      input byte unsigned r, input byte unsigned g, input byte unsigned b);

endpackage
`endif
