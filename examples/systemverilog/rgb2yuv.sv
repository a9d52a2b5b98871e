// rgb2yuv: a small design under test, BT.601 studio-range Y, U (Cb), V (Cr)
// from 8-bit R, G, B in two pipeline stages, the arithmetic that yuvconv
// models: stage 1 forms the three weighted sums with 9-bit fixed-point taps,
// stage 2 rounds (halves up), offsets and limits them, or passes R, G, B
// through where the flag's low byte is zero. One entry a clock; out_valid
// follows in_valid two clocks later.
module rgb2yuv (
    input  logic       clk,
    input  logic       rst_n,
    input  logic       in_valid,
    input  logic [7:0] flag,
    input  logic [7:0] r,
    input  logic [7:0] g,
    input  logic [7:0] b,
    output logic       out_valid,
    output logic [7:0] y,
    output logic [7:0] u,
    output logic [7:0] v
);
  // |sum| <= 255 * 439 < 2^17: 20 signed bits hold every sum.
  typedef logic signed [19:0] sum_t;
  localparam sum_t Y_R = 131, Y_G = 258, Y_B = 50;
  localparam sum_t U_R = -75, U_G = -148, U_B = 224;
  localparam sum_t V_R = 224, V_G = -188, V_B = -36;

  // Stage 1: the weighted sums.
  sum_t r1, g1, b1;
  assign r1 = sum_t'({12'd0, r});
  assign g1 = sum_t'({12'd0, g});
  assign b1 = sum_t'({12'd0, b});

  logic       valid1, convert1;
  logic [23:0] rgb1;
  sum_t       sum_y, sum_u, sum_v;
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) valid1 <= 1'b0;
    else valid1 <= in_valid;
  always_ff @(posedge clk) begin
    convert1 <= flag != 8'd0;
    rgb1 <= {r, g, b};
    sum_y <= Y_R * r1 + Y_G * g1 + Y_B * b1;
    sum_u <= U_R * r1 + U_G * g1 + U_B * b1;
    sum_v <= V_R * r1 + V_G * g1 + V_B * b1;
  end

  // Stage 2: floor((sum + 256) / 512) as the sum shifted right by 9 plus its
  // bit 8, then the offset and the limits.
  function automatic logic [7:0] round_limit(input sum_t sum, input sum_t offset,
                                             input sum_t top);
    sum_t q;
    q = (sum >>> 9) + sum_t'({19'd0, sum[8]}) + offset;
    if (q > top) q = top;
    if (q < 16) q = 16;
    return q[7:0];
  endfunction

  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) out_valid <= 1'b0;
    else out_valid <= valid1;
  always_ff @(posedge clk)
    if (convert1) begin
      y <= round_limit(sum_y, 16, 235);
      u <= round_limit(sum_u, 128, 240);
      v <= round_limit(sum_v, 128, 240);
    end else begin
      {y, u, v} <= rgb1;
    end
endmodule
