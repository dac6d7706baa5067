// A program that makes one TCP link and says whether the network module was there ("link" or "none"), for the test
// of where the module is looked up: it runs from the build tree, and copies of it from elsewhere.
#include "tools/net/TcpLink.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::unique_ptr<TcpLink> link = MakeTcpLink({}, 4096);
    std::puts(link ? "link" : "none");
    return 0;
}
