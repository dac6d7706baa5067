/*
 * Keeps the current transport in one unlocked, unowned pointer, so both accessors assert the main
 * thread.
 */
#include "engine/TransportServices.h"

#include "engine/Train.h"
#include "platform/system/MainThread.h"

namespace {

TransportServices headless;
TransportServices* installed = nullptr;

} // namespace

void TransportServices::ControlPlayTrain(Train* train)
{
    if (!train)
        return;
    train->MarkInUse();
    // The call took the chain over, so it is released here even though nothing played.
    train->Release();
}

void SetTransportServices(TransportServices* services)
{
    SxSys::AssertMainThread();
    installed = services;
}

TransportServices& Transport()
{
    SxSys::AssertMainThread();
    return installed ? *installed : headless;
}
