#include "platform/posix/tty_class.h"

#include <fstream>
#include <sys/stat.h>

namespace platform::posix {

bool IsRealSerialPort(const std::string& classDir, const std::string& name) {
    const bool serial =
        name.rfind("ttyS", 0) == 0 || name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
    if (!serial)
        return false;
    const std::string dir = classDir + "/" + name;
    struct stat st;
    if (stat((dir + "/device").c_str(), &st) != 0)
        return false;
    if (name.rfind("ttyS", 0) != 0)
        return true;
    // The serial core shows the port's type; a driver without it is taken at its word.
    std::ifstream type(dir + "/type");
    int value = -1;
    if (!(type >> value))
        return true;
    return value != 0;
}

} // namespace platform::posix
