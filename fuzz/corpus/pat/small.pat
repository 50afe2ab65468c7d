*Grid45, test grid, coarse
45, 0,0, 0,3.175
*Dot
0, 0,0, 0,1, 0,-2
