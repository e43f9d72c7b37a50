; GSU plotting scene at 4 bpp on a 256 x 160 screen.
GSU_BPP = 4
GSU_HEIGHT = 160
.include "gsu_plot.inc"
