// Holder of the precompiled header that the Qt libraries share.
void SxQtPchAnchor() {}
