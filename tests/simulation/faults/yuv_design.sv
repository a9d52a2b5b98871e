// The conversion as a small clocked design would compute it, one entry a
// clock: a word {flag, R, G, B} in, {Y, U, V} out one clock later. FAULT seeds
// one mistake that hardware conversion blocks are known to make (the list is
// in seeded_faults.sv); NO_FAULT is the model, bit for bit.
module yuv_design #(parameter int FAULT = seeded_faults::NO_FAULT) (
  input  logic        clk,
  input  logic [31:0] entry,
  output logic [23:0] yuv
);
  import seeded_faults::*;

  // One component: the weighted sum in 19 signed bits (every sum fits), its
  // nearest integer with halves upward (the shifted sum plus its bit 8), the
  // offset and the limits.
  typedef logic signed [18:0] word_t;
  function automatic logic [7:0] component(input word_t on_r, on_g, on_b, offset, high,
                                           input logic [7:0] r, g, b);
    word_t sum, quotient, half, value;
    sum = on_r * $signed({11'b0, r}) + on_g * $signed({11'b0, g}) + on_b * $signed({11'b0, b});
    half = {18'b0, sum[8]};
    if (FAULT == FLOOR_ROUNDING) quotient = sum >>> 9;
    else if (FAULT == LOGICAL_SHIFT) quotient = (sum >> 9) + half;
    else quotient = (sum >>> 9) + half;
    value = quotient + offset;
    if (value > high) value = high;
    if (value < 19'sd16) value = 19'sd16;
    return value[7:0];
  endfunction

  logic [7:0] flag, r, g, b, y, u, v;
  logic [23:0] result, out;
  assign {flag, r, g, b} = entry;

  // The tap table: the model's, or with that fault BT.709's (studio range,
  // 9 bits, cut as the model's are).
  localparam bit BT709 = FAULT == BT709_TAPS;
  localparam word_t
    Y_R = BT709 ?  19'sd93 :  19'sd131, Y_G = BT709 ?  19'sd314 :  19'sd258, Y_B = BT709 ?  19'sd31 :  19'sd50,
    U_R = BT709 ? -19'sd51 : -19'sd75,  U_G = BT709 ? -19'sd173 : -19'sd148, U_B = BT709 ?  19'sd224 : 19'sd224,
    V_R = BT709 ? 19'sd224 :  19'sd224, V_G = BT709 ? -19'sd204 : -19'sd188, V_B = BT709 ? -19'sd20 : -19'sd36;
  assign y = component(Y_R, Y_G, Y_B, 19'sd16, 19'sd235, r, g, b);
  assign u = component(U_R, U_G, U_B, 19'sd128, 19'sd240, r, g, b);
  assign v = component(V_R, V_G, V_B, 19'sd128, 19'sd240, r, g, b);
  assign result = flag == 8'd0 ? {r, g, b} : FAULT == SWAPPED_UV ? {y, v, u} : {y, u, v};

  // One entry in 64, as a 32-bit LFSR picks them, has one bit flipped.
  logic [31:0] lfsr = 32'h2545f491;
  always_ff @(posedge clk) lfsr <= {lfsr[30:0], lfsr[31] ^ lfsr[21] ^ lfsr[1] ^ lfsr[0]};
  logic [4:0] flipped_bit;
  assign flipped_bit = lfsr[12:8] % 5'd24;
  assign out = FAULT == RANDOM_BIT_FLIPS && lfsr[5:0] == 6'd0 ? result ^ (24'd1 << flipped_bit)
                                                                : result;

  logic [23:0] late = '0;
  always_ff @(posedge clk) begin
    late <= out;
    yuv <= FAULT == ONE_ENTRY_LATE ? late : out;
  end
endmodule
