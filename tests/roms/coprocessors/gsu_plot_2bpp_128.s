; GSU plotting scene at 2 bpp on a 256 x 128 screen.
GSU_BPP = 2
GSU_HEIGHT = 128
.include "gsu_plot.inc"
