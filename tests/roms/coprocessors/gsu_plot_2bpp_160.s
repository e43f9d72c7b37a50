; GSU plotting scene at 2 bpp on a 256 x 160 screen.
GSU_BPP = 2
GSU_HEIGHT = 160
.include "gsu_plot.inc"
