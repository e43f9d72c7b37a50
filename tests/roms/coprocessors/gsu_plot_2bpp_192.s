; GSU plotting scene at 2 bpp on a 256 x 192 screen.
GSU_BPP = 2
GSU_HEIGHT = 192
.include "gsu_plot.inc"
