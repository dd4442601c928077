#pragma once
// A server address as a user types it into the wizard or the project
// manager, read as FileZilla and curl read it: an optional scheme
// ("sftp://", "ftps://", "ftpes://", "ftp://"; any other, such as
// "http://", is only dropped), the host (a name, an IPv4 address, or an
// IPv6 address, in brackets when a port follows), an optional port and an
// optional folder. What the address held besides the host goes into the
// project's settings; the notes tell the user what was taken.

#include <QString>

enum class AddressScheme {
    None,    // no scheme typed
    Ftp,     // "ftp://": plain FTP
    Ftps,    // "ftps://": FTP over implicit TLS, port 990
    Ftpes,   // "ftpes://": FTP with explicit TLS ("AUTH TLS")
    Sftp,    // "sftp://": SFTP, port 22
    Browser, // any other scheme ("http://", "https://", ...): dropped
};

// What a typed server address held besides the host name, for a caller
// that keeps it in the project's settings.
struct ServerAddressExtras {
    AddressScheme scheme = AddressScheme::None;
    int port = 0;   // the port typed, else the scheme's default; 0: none
    QString folder; // the folder after the host, without the "/" around it
};

// The result of reading an address. With a problem the address is refused:
// `host` is empty and the field keeps what the user typed.
struct ServerAddress {
    QString host; // lower case; an IPv6 address without its brackets
    ServerAddressExtras extras;
    QString notes;   // what the cleaning changed or took; empty: nothing worth a word
    QString problem; // why the address was refused; empty: it was not
};

ServerAddress ReadServerAddress(const QString& typed);

// The port a scheme stands for when none is typed (0: none of its own).
int DefaultPortOf(AddressScheme scheme);
// The connection type ("usever") a scheme sets; -1: the scheme sets none.
// `current` is the type set before: plain FTP kinds keep theirs (active,
// passive, proxy, SOCKS); only SFTP gives way to passive FTP.
int ConnectionTypeFor(AddressScheme scheme, int current);
// The TLS type ("SSLType") a scheme sets; -1: the scheme sets none.
int TlsTypeFor(AddressScheme scheme);
