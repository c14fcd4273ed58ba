#pragma once

// A line on standard error that says how far a long export has come: "N of TOTAL frames",
// redrawn at most four times a second and only once the export has taken half a second, and
// only where standard error is a terminal (a log or a pipe gets none of it).

// `shown`: false where the line would only get in the way (the frames' own lines on the same
// terminal).
void progress_begin(long total, bool shown);
void progress_frame(long done);
// Takes the line away again, before the program's last words or a message.
void progress_end();
