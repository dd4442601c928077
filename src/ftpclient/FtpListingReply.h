#pragma once
// What the final reply of a listing says beyond its code.

#include <QString>

// The line of a listing's final reply that says, although its code is a
// success, that the folder could not be read: vsftpd's whole reply "226
// Transfer done (but failed to open directory)." or the line of pure-ftpd's
// multi-line 226 that begins "226-Sorry, we were unable to read [" (the
// folder pattern follows). `replies` holds the lines of the listing
// command's replies (preliminary and final, each ended by CR LF), and
// `listingBytes` the bytes its data connection brought. Empty for any other
// reply, and whenever the listing brought data: a folder that was read.
QString UnreadFolderLine(const QString& replies, qint64 listingBytes);
