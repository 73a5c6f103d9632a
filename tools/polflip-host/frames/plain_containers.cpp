/*
 * Looks up a sound file's container in a fixed table by the major part of its libsndfile format
 * word.
 */
#include "frames/plain_containers.h"

#include <sndfile.h>

namespace polflip::host {

namespace {

constexpr PlainContainer kPlainContainers[] = {
    {SF_FORMAT_WAV, true},    {SF_FORMAT_WAVEX, true},  {SF_FORMAT_AIFF, true},  {SF_FORMAT_W64, true},
    {SF_FORMAT_RF64, true},   {SF_FORMAT_CAF, true},    {SF_FORMAT_AU, true},    {SF_FORMAT_RAW, true},
    {SF_FORMAT_IRCAM, false}, {SF_FORMAT_NIST, false},  {SF_FORMAT_MAT4, false}, {SF_FORMAT_MAT5, false},
    {SF_FORMAT_SVX, false},   {SF_FORMAT_VOC, false},   {SF_FORMAT_AVR, false},  {SF_FORMAT_HTK, false},
    {SF_FORMAT_SD2, false},   {SF_FORMAT_MPC2K, false}, {SF_FORMAT_PVF, false},
};

}  // namespace

// The mask drops the sample type and byte order, so WAV with 16-bit or float samples finds the
// same entry. The result points into the static table and is not to be freed.
const PlainContainer* FindPlainContainer(int sndfileFormat) {
    for (const PlainContainer& container : kPlainContainers)
        if (container.major == (sndfileFormat & SF_FORMAT_TYPEMASK)) return &container;
    return nullptr;
}

}  // namespace polflip::host
