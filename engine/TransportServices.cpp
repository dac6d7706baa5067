#include "engine/TransportServices.h"

#include "engine/Train.h"

#include <cassert>
#include <thread>

namespace {

// Static initialisation runs on the program's main thread.
const std::thread::id mainThread = std::this_thread::get_id();

TransportServices headless;
TransportServices* installed = nullptr;

} // namespace

void TransportServices::ControlPlayTrain(Train* train)
{
    if (!train)
        return;
    train->MarkInUse();
    train->Release();
}

void SetTransportServices(TransportServices* services)
{
    assert(std::this_thread::get_id() == mainThread);
    installed = services;
}

TransportServices& Transport()
{
    assert(std::this_thread::get_id() == mainThread);
    return installed ? *installed : headless;
}
