/*
 * Reads the MQTT settings from an INI file and turns them into a checked connection setup.
 * Config_ReadFile overwrites only the fields whose keys are in the file, so values set beforehand
 * act as defaults. Config_Prepare comes after it: it derives host, port and TLS from the URL,
 * loads the password and settles the machine name. Errors come back as message text, and an empty
 * string means success.
 */
#include "telemetry/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/regularfile.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <fstream>

namespace telemetry {

namespace {

constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;
constexpr int kMaxPort = 65535;
constexpr int kMinKeepAliveS = 5;
constexpr int kMaxKeepAliveS = 3600;

std::string Text(const QSettings& settings, const char* key)
{
    // The prefix selects the [mqtt] section of the INI file.
    const QVariant value = settings.value(QString("mqtt/") + key);
    // An INI value with a comma in it reads as a list: it is one value here.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(",").toStdString();
    return value.toString().toStdString();
}

// Length and digits are checked before atoi, so signs and blanks are refused and the largest
// input, 99999, fits an int. A value out of range, such as 70000, is still stored in `*port` when
// the result is false, so the caller must not use it then.
bool ParsePort(const std::string& text, int* port)
{
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *port = std::atoi(text.c_str());
    return *port >= 1 && *port <= kMaxPort;
}

// mqtt://host[:port][/] or mqtts://host[:port][/]; an IPv6 address in brackets.
std::string ParseUrl(Config* c)
{
    // A login in the URL would be shown back in the message: it is not repeated.
    if (c->url.find('@') != std::string::npos)
        return "mqtt: bad URL: a login belongs in username= and password_file=, not in the URL";
    // Built only after the check for '@', because it repeats the URL.
    const std::string bad = "mqtt: bad URL '" + c->url + "': ";
    const size_t scheme = c->url.find("://");
    if (scheme == std::string::npos)
        return bad + "expected mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
    const std::string name = c->url.substr(0, scheme);
    if (name == "mqtt")
        c->tls = false;
    else if (name == "mqtts")
        c->tls = true;
    else
        return bad + "the scheme must be mqtt or mqtts";
    std::string rest = c->url.substr(scheme + 3);
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.find_first_of("/?# ") != std::string::npos)
        return bad + "expected only a host and a port";
    std::string portText;
    // The brackets separate the colons of an IPv6 address from the one before the port:
    // "[::1]:1884" gives host "::1" and port text "1884".
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return bad + "an unclosed [";
        c->host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':')
                return bad + "expected :PORT after the address";
            portText = rest.substr(close + 2);
            if (portText.empty())
                return bad + "no port after ':'";
        }
    } else {
        // The first colon ends the host here, so an IPv6 address without brackets is refused:
        // "fe80::1" would leave ":1" as the port. Without a colon, substr(0, npos) takes the whole
        // string.
        const size_t colon = rest.find(':');
        c->host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty())
                return bad + "no port after ':'";
        }
    }
    if (c->host.empty())
        return bad + "no host";
    // The scheme's default goes in first and an explicit port then replaces it.
    c->port = c->tls ? kTlsPort : kPlainPort;
    if (!portText.empty() && !ParsePort(portText, &c->port))
        return bad + "the port must be a number from 1 to 65535";
    return "";
}

// The password: the first line of a regular file that only its owner may read.
std::string ReadPassword(Config* c)
{
    // The type is checked before the file is opened, because opening a FIFO would block until a
    // writer comes. stat() follows links, so the type and mode are those of the link's target.
    struct stat st {};
    if (::stat(c->passwordFile.c_str(), &st) != 0)
        return "mqtt: cannot read the password file " + c->passwordFile + ": " +
               std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "mqtt: the password file " + c->passwordFile + " is not a regular file";
    // Any permission bit for group or others is refused: 0600 and 0400 pass, 0640 does not.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return "mqtt: the password file " + c->passwordFile +
               " may be read by others (make it chmod 600)";
    std::ifstream in(c->passwordFile);
    if (!in)
        return "mqtt: cannot read the password file " + c->passwordFile + ": " +
               std::strerror(errno);
    std::getline(in, c->password);
    // A file with CRLF line ends leaves a '\r' behind getline, which would otherwise become part
    // of the password. Blanks at the end of the line are kept.
    if (!c->password.empty() && c->password.back() == '\r')
        c->password.pop_back();
    return "";
}

// The longest machine name: the topic brevik/NAME/status holds at most 65535 bytes.
constexpr size_t kMaxTopicBytes = 65535;
// Comes to 65535 - 7 - 7 = 65521 bytes.
constexpr size_t kMaxMachineBytes = kMaxTopicBytes - std::char_traits<char>::length("brevik/") -
                                    std::char_traits<char>::length("/status");

// Length of the UTF-8 sequence at `s[i]` (an overlong form, a surrogate or a value above
// U+10FFFF is no sequence), 0 when there is none.
size_t Utf8Length(const std::string& s, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    // The high bits of the first byte give the length. A continuation byte (10xxxxxx) fits no case
    // and gives 0, so a sequence cannot start with one.
    size_t n = b < 0x80             ? 1
               : (b & 0xE0) == 0xC0 ? 2
               : (b & 0xF0) == 0xE0 ? 3
               : (b & 0xF8) == 0xF0 ? 4
                                    : 0;
    // Also catches a sequence cut off by the end of the string, before the loop below would read
    // past it.
    if (n == 0 || i + n > s.size())
        return 0;
    // Keeps the payload bits of the first byte; each following byte adds six. For C3 A9 this
    // starts with 3 and ends with 0xE9.
    uint32_t code = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Smallest code point that needs n bytes, indexed by n. C0 AF decodes to 0x2F, which is below
    // 0x80 and so is refused as overlong.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

// The order of the checks matters: the last message repeats the name, which by then is known to be
// valid UTF-8 without the control characters refused here. The earlier messages give only a
// length, a position or a code. Positions count bytes from 1.
std::string Config_CheckMachine(const std::string& machine)
{
    const std::string bad = "mqtt: the machine name ";
    if (machine.size() > kMaxMachineBytes)
        return bad + "is " + std::to_string(machine.size()) + " bytes long; MQTT carries at most " +
               std::to_string(kMaxMachineBytes) + " (a topic holds 65535 bytes)";
    for (size_t i = 0; i < machine.size();) {
        const size_t n = Utf8Length(machine, i);
        if (n == 0)
            return bad + "is not valid UTF-8 (byte " + std::to_string(i + 1) + ")";
        const unsigned char c = static_cast<unsigned char>(machine[i]);
        if (n == 1 && (c < 0x20 || c == 0x7F)) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", c);
            return bad + "contains a control character (" + code +
                   (c == '\n'   ? ", a line feed"
                    : c == 0x1B ? ", ESC"
                                : "") +
                   ") at byte " + std::to_string(i + 1);
        }
        // `n` is at least 1 here, so the loop moves on to the start of the next character and
        // ends.
        i += n;
    }
    // A slash would add a level to the topic, and + and # are MQTT wildcards, which a topic name
    // used for publishing may not contain.
    if (machine.find_first_of("/+#") != std::string::npos)
        return bad + "'" + machine + "' may not contain /, + or #";
    return "";
}

std::string Config_Path()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The XDG base directory specification has relative paths ignored, so only an absolute one
    // counts.
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/brevik/brevik.conf";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/brevik/brevik.conf";
}

std::string Config_ReadFile(const std::string& path, Config* config)
{
    // A missing file is no error: the config stays as the caller filled it.
    if (!QFile::exists(QString::fromStdString(path)))
        return "";
    // A FIFO or a device in its place would hold the start in open(): refused first.
    std::string refused;
    // The descriptor serves only for this check and is closed again; QSettings opens the file by
    // its path.
    const int fd = OpenRegularFile(path, 0, nullptr, &refused);
    if (fd < 0)
        return "mqtt: cannot read " + path + ": " + refused;
    ::close(fd);
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return "mqtt: cannot read " + path;
    struct Item {
        const char* key;
        std::string* value;
    };
    const Item items[] = {{"url", &config->url},
                          {"machine", &config->machine},
                          {"username", &config->username},
                          {"password_file", &config->passwordFile},
                          {"ca_file", &config->caFile}};
    for (const Item& item : items) {
        // A key that is present but empty still overwrites the field, unlike a key that is absent.
        if (settings.contains(QString("mqtt/") + item.key))
            *item.value = Text(settings, item.key);
    }
    if (settings.contains("mqtt/keepalive")) {
        bool number = false;
        const int seconds = settings.value("mqtt/keepalive").toInt(&number);
        // Text such as "30s" fails the conversion and is refused like a number out of range. The
        // field changes only after this check, but the strings above are already stored when it
        // fails.
        if (!number || seconds < kMinKeepAliveS || seconds > kMaxKeepAliveS)
            return "mqtt: keepalive in " + path + " must be a number of seconds from " +
                   std::to_string(kMinKeepAliveS) + " to " + std::to_string(kMaxKeepAliveS);
        config->keepAliveS = seconds;
    }
    return "";
}

std::string Config_Prepare(Config* c)
{
    // Without a URL the other fields are neither checked nor filled in, and the result counts as
    // success.
    if (c->url.empty())
        return "";
    // Has to come first, since the check of the CA file needs the `tls` flag set from the scheme.
    if (std::string error = ParseUrl(c); !error.empty())
        return error;
    if (!c->caFile.empty() && !c->tls)
        return "mqtt: ca_file is set but the URL " + c->url +
               " is plain text; use mqtts:// for TLS";
    if (!c->caFile.empty() && ::access(c->caFile.c_str(), R_OK) != 0)
        return "mqtt: cannot read the CA file " + c->caFile + ": " + std::strerror(errno);
    // MQTT 3.1.1 does not allow a password without a user name; this is settled before the file is
    // opened.
    if (!c->passwordFile.empty() && c->username.empty())
        return "mqtt: a password_file needs a username";
    if (!c->passwordFile.empty()) {
        if (std::string error = ReadPassword(c); !error.empty())
            return error;
    }
    if (c->machine.empty()) {
        char host[HOST_NAME_MAX + 1] = {};
        // gethostname() may leave out the terminator when it cuts a long name, so the last byte of
        // the zeroed buffer is held back.
        if (::gethostname(host, sizeof host - 1) == 0)
            c->machine = host;
        if (c->machine.empty())
            c->machine = "brevik";
    }
    // The name taken from the host goes through the same check as a configured one.
    return Config_CheckMachine(c->machine);
}

}  // namespace telemetry
