// The MQTT settings: the [mqtt] group of $XDG_CONFIG_HOME/brevik/brevik.conf (an INI file),
// overridden by the command line. Telemetry is off when neither gives a URL.
//
//   [mqtt]
//   url=mqtt://host:1883          or mqtts://host:8883 (TLS)
//   machine=mill-1                the topic level under brevik/ (default: the host name)
//   username=panel
//   password_file=/etc/brevik/mqtt.pass   readable by its owner only
//   ca_file=/etc/brevik/ca.pem    the CA that signed the broker's certificate (mqtts)
//   keepalive=30                  seconds
#pragma once

#include <string>

namespace telemetry {

struct Config {
    std::string url;
    std::string machine;
    std::string username;
    std::string passwordFile;
    std::string caFile;
    int keepAliveS = 30;

    // Filled in by Config_Prepare.
    bool tls = false;
    std::string host;
    int port = 0;
    std::string password;
};

// $XDG_CONFIG_HOME/brevik/brevik.conf, or ~/.config/brevik/brevik.conf.
std::string Config_Path();

// Reads the [mqtt] group of the INI file at `path` over `config`. A missing file leaves it
// as it was. "" when good, else one line that says what is wrong.
std::string Config_ReadFile(const std::string& path, Config* config);

// "" when MQTT can carry `machine` as a topic level under brevik/, else one line that says
// what is wrong (the name itself shown only where it is printable).
std::string Config_CheckMachine(const std::string& machine);

// Checks the settings and completes them: the URL's parts, the password from its file, the
// machine name. "" when good (or off: no URL), else one line that says what is wrong.
std::string Config_Prepare(Config* config);

}  // namespace telemetry
