#pragma once
// Gives the main window its dial-up commands: the connect dials the open
// project's pppd peer first (with the dial window), the end of each run
// hangs up when the project asks for it. pppd and its peers folder come
// from [Modem] of the settings file.

class Connection;
class DialupCommands;
class TForm1;
class TransferQueue;

void AttachDialup(TForm1& window, Connection& connection, TransferQueue& queue);

// The window's dial-up commands (null before AttachDialup).
DialupCommands* WindowDialupCommands(TForm1& window);
