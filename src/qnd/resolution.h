// The document resolution shared by every writer that turns pixels into millipoints.
#pragma once

// Dots per inch, both 96 at load. The import driver, the page reader, the page writer and the
// export settings dialog set them; the writers read them.
extern double g_HorzDpi;
extern double g_VertDpi;
