// The spectrum the visual panes get with each frame: the levels of the newest 2048 frames of the playing or
// recording device, left and right. Computed on the refresh thread under the visual lock.
#pragma once

class Fourier;

// Fills `pairs` with Svp::SpectrumBins (left, right) levels in decibels above a floor of -floorDb, from the frames
// at `samples` taken every `stride`-th float: stride 2 reads left and right of stereo frames, stride 1 one channel,
// whose levels then fill both slots of each pair. The transform must have 2 x Svp::SpectrumBins points. A failure
// (a transform of another size, an exception or a processor fault) leaves every slot at the floor: a pane then
// shows silence, never full scale.
void PaneLevels(Fourier& fourier, const float* samples, int stride, int floorDb, float* pairs);
