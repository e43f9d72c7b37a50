; GSU plotting scene at 8 bpp on a 256 x 128 screen.
GSU_BPP = 8
GSU_HEIGHT = 128
.include "gsu_plot.inc"
