; Metric patterns (millimetres), ISO line patterns among them.
; Some vendors indent family lines and leave blanks around numbers.

*ANSI31,ANSI Iron, Brick, Stone masonry
45, 0,0, 0,3.175
*ANSI37,ANSI Lead, Zinc, Magnesium, Sound/Heat/Elec Insulation
45, 0,0, 0,3.175
135, 0,0, 0,3.175
*AR-BRSTD,Standard brick pattern
0, 0,0, 0,67.7418
90, 0,0, 67.7418,101.6, 67.7418,-67.7418
*ACAD_ISO02W100, dashed line
0, 0,0, 0,5, 12,-3
*ACAD_ISO03W100, dashed space line
0, 0,0, 0,5, 12,-18
*ACAD_ISO04W100, long dashed dotted line
0, 0,0, 0,5, 24,-3,.5,-3
*ACAD_ISO05W100, long dashed double dotted line
0, 0,0, 0,5, 24,-3,.5,-3,.5,-3
*ACAD_ISO07W100, dotted line
0, 0,0, 0,5, 0,-3
*ACAD_ISO10W100, dashed dotted line
0, 0,0, 0,5, 12,-3,0,-3
*ACAD_ISO12W100, double dashed dotted line
0, 0,0, 0,5, 12,-3,12,-3,0,-3
*ISO-DIAG30, dashed diagonal lines at 30 degrees
	30, 0,0, 2.5,6, 10,-2.5
  ; a comment between family lines
  150 , 1.5 , -2 , 2.5 , 6 , 10 , -2.5
*DOTGRID, Zero-length dashes on a staggered grid
0, 0,0, 1,2, 0,-2
90, 0,0, -1,2, 0,-2
