; GSU plotting scene at 8 bpp on a 256 x 192 screen.
GSU_BPP = 8
GSU_HEIGHT = 192
.include "gsu_plot.inc"
