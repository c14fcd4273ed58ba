#pragma once

// Fills all of `screen` with the texture, warped by `taper` and `bend`.
void draw_frame();
