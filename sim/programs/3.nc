; Brevik sample 3: a slot with rounded ends, relative moves, rotary axis turn
G90
G00 X0 Y0 Z2 U0
G91
G01 X25 F900
G03 X0 Y10 R5
G01 X-25
G03 X0 Y-10 R5
G90
G01 U90 F600
G00 Z10
M30
