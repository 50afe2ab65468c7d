;;
;; Orvaline metric hatch patterns, shipped beside the program and loaded at start-up.
;; Each family: angle, origin x,y, offset dx,dy, then dashes (+), gaps (-) and dots (0) in millimetres.
;;
*OV_DIAGONAL, Orvaline single diagonal lines
45, 0,0, 0,3
*OV_CROSS, Orvaline crossed diagonal lines
45, 0,0, 0,3
135, 0,0, 0,3
*OV_GRID, Orvaline square grid
0, 0,0, 0,5
90, 0,0, 0,5
*OV_DASHED_DIAGONAL, Orvaline dashed diagonal lines
45, 0,0, 2.5,2.5, 4,-2
*OV_BRICK, Orvaline brick courses
0, 0,0, 0,6
90, 0,0, 6,12, 6,-6
