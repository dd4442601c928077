#pragma once
// Binds the text editor and the picture viewer to the main window: its
// runners textEditor, ShowInternal and pictureViewer, and the editor's
// send of a server file's copy through the engine's one-file upload.

class TForm1;

void LinkEditorAndViewers(TForm1& window);
