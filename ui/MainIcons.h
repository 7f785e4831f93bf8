#pragma once
// The main window's twenty 16 by 16 icons, drawn at start (no image files are needed).

class TImageList;

// Adds the icons in the order of their image indices: 0 cut, 1 copy, 2 paste, 3 undo, 4 redo,
// 6 new, 7 open, 8 save, 10 insert, 12 find, 18 run, 19 check; the rest are spares.
void LoadMainIcons(TImageList* images);
