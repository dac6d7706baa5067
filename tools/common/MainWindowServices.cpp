/*
 * Hands out the installed services by reference, or a static do-nothing instance while the
 * installed pointer is null.
 */
#include "tools/common/MainWindowServices.h"

namespace {

MainWindowServices& Headless()
{
    static MainWindowServices services;
    return services;
}

MainWindowServices* installed = nullptr;

} // namespace

void SetMainWindowServices(MainWindowServices* services)
{
    installed = services;
}

MainWindowServices& MainWindowHost()
{
    return installed ? *installed : Headless();
}
