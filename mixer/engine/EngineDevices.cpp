/*
 * Opens, starts, describes and closes the mixer's audio devices. openDevices closes what is open,
 * then opens the master, whose real rate and buffer size set the engine's format, then the
 * secondary devices, and starts them all at the end. In clock mode a software clock is the master,
 * and the real A1 card is opened as a secondary device. A failed master ends the open with a text,
 * while a secondary that fails keeps its record with its own error and no device. The status and
 * resync methods rely on inputs being listed before outputs.
 */
#include "Engine.h"

#include "DeviceNames.h"
#include "JackLinks.h"
#include "KalvorSaat.h"
#include "ThreadContract.h"

#include "bridges/BramoDriverDevice.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace bramo
{

namespace
{
// The prefix test also takes in the variants JUCE names after it, such as "Windows Audio
// (Exclusive Mode)".
bool isClockModeType (const juce::String& typeName)
{
    return typeName.startsWith ("Windows Audio") || typeName == "DirectSound";
}

juce::String exceptionText (const std::exception& e)
{
    return juce::String::fromUTF8 (e.what());
}

int countBits (const juce::BigInteger& bits)
{
    return bits.countNumberOfSetBits();
}
} // namespace

// An index outside the name list gives an empty string instead of reading past its end.
juce::String virtualInputName (int index)
{
    const auto& names = virtualInputNames();
    if (index < 0 || index >= (int) names.size())
        return {};
    return fromUtf8 (names[(size_t) index].c_str());
}

// The wanted rate also stands when the device lists no rates, as there is nothing to choose from.
// Otherwise the first listed rate is the fallback: 96000 wanted from a list of 44100 and 48000
// gives 44100.
double chooseSampleRate (juce::AudioIODevice& device, double wantedRate)
{
    const auto rates = device.getAvailableSampleRates();
    if (rates.isEmpty() || rates.contains (wantedRate))
        return wantedRate;
    return rates.getFirst();
}

// Sets the lowest n bits, so 2 gives bits 0 and 1. Zero or a negative count gives an empty mask,
// which opens no channel.
juce::BigInteger channelMask (int n)
{
    juce::BigInteger mask;
    if (n > 0)
        mask.setRange (0, n, true);
    return mask;
}

//==============================================================================
juce::String Engine::openDevices (EngineSetup newSetup)
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    // Nothing may leave the engine as an exception: whatever a device or the
    // clock thread throws becomes the text of this open, and the engine is
    // left closed.
    try
    {
        // Closing a JACK device drops every connection of its ports, also those
        // the user or other programs made: they are put back once it is open.
        const auto links = jackLinksOfOpenDevices();
        // The recording writer keeps running: it keeps its file and its rate.
        stopPlayback();
        // The old devices are let go before the new ones open, since both setups may name the same
        // card.
        closeDevices();
        // newSetup is a copy of its own, so showMasterControlPanel can pass the engine's current
        // setup here.
        setup = std::move (newSetup);
        setup.normaliseSources();
        // A failure that comes back as text still reaches the restore below; only an exception
        // skips it.
        auto error = openDevicesUnchecked();
        jacklinks::restore (links);
        return error;
    }
    catch (const std::exception& e)
    {
        return failOpen (fromUtf8 ("Ses cihazları açılamadı: ") + exceptionText (e));
    }
    catch (...)
    {
        return failOpen (fromUtf8 ("Ses cihazları açılamadı"));
    }
}

// Has to run before closeDevices, because it looks at the devices that are still open. The
// secondary records count too, since any one of them can hold JACK ports. Without JACK in use the
// result is empty and no links are read.
std::vector<jacklinks::Link> Engine::jackLinksOfOpenDevices() const
{
    bool jack = master != nullptr && master->getTypeName() == "JACK";
    for (const auto* in : secondaryIns)
        jack = jack || (in->device != nullptr && in->typeName == "JACK");
    for (const auto* out : secondaryOuts)
        jack = jack || (out->device != nullptr && out->typeName == "JACK");
    return jack ? jacklinks::read (JUCE_JACK_CLIENT_NAME) : std::vector<jacklinks::Link>();
}

// Closes whatever was opened so far, keeps the text in openError for getStatus and returns it, so
// a caller can fail and return in one statement.
juce::String Engine::failOpen (const juce::String& text)
{
    try
    {
        closeDevices();
    }
    catch (...)
    {
        // A device that throws even while closing is abandoned, never touched again.
        master.release();
        // Passing false drops the pointers without deleting the records, so no destructor of a
        // record or its device runs.
        secondaryIns.clearQuick (false);
        secondaryOuts.clearQuick (false);
    }
    openError = text;
    return openError;
}

// Returns an empty text on success. Exceptions are left to openDevices. The order matters: the
// secondaries are prepared with the sampleRate and block size that only the open master can give.
juce::String Engine::openDevicesUnchecked()
{
    {
        // getStatus shows deviceError ahead of openError, so an old one left here would hide the
        // result of this open.
        const juce::ScopedLock sl (errorLock);
        deviceError.clear();
    }

    // The default is written into setup itself, so later opens with this setup keep the same type.
    if (setup.secondaryType.isEmpty())
        setup.secondaryType = getDefaultDeviceTypeName();

    auto* masterType = findDeviceType (setup.masterType);
    if (masterType == nullptr)
        return failOpen (fromUtf8 ("Sürücü türü bulunamadı: ") + setup.masterType);

    if (setup.masterOutput.containsIgnoreCase ("Bramo ASIO")
        || setup.masterOutput.containsIgnoreCase ("Kalvor Tessel ASIO"))
        return failOpen (fromUtf8 ("Kalvor Tessel ASIO, A1 olarak seçilemez (program kendi kendine bağlanır). "
                                   "A1 için gerçek ses kartını seç."));

    // Set before anything opens: the secondary steps, startDevices and getStatus all branch on it.
    clockMode = isClockModeType (masterType->getTypeName());
    masterInputNames.clear();

    if (clockMode)
        openSoftwareClock (*masterType);
    else if (auto error = openMasterDevice (*masterType); error.isNotEmpty())
        return failOpen (error);

    // A master without a usable rate would divide the whole mix by zero.
    if (! (master->getCurrentSampleRate() > 0.0))
        return failOpen (fromUtf8 ("A1 cihaz hatası: Örnekleme hızı alınamadı"));

    // Taken from the device and not from the setup, as it may run at another rate. If 44100 was
    // asked for and the card runs at 48000, the secondaries are matched to 48000.
    sampleRate = master->getCurrentSampleRate();
    const int blockSize = std::min (master->getCurrentBufferSizeSamples(), chunkFrames);
    // The lower bound of 0 keeps a negative size from turning into a huge unsigned number.
    if (asioBridge != nullptr && asioBridge->isOpen())
        asioBridge->setFormat ((std::uint32_t) std::lround (sampleRate), (std::uint32_t) std::max (blockSize, 0));

    openSecondaryInputs (blockSize);
    openSecondaryOutputs (blockSize);

    // Has to be done before startDevices, since callbacks can arrive as soon as a device is
    // started.
    prepareProcessingState();

    if (auto error = startDevices(); error.isNotEmpty())
        return failOpen (error);

    openError.clear();
    return {};
}

// The clock has no card behind it, so the input channel names are collected here for
// getMasterInputChannelNames. The factory makeSoftwareClock may supply another clock; if it is
// unset or returns null, a KalvorSaat is used, so master is never null afterwards.
void Engine::openSoftwareClock (juce::AudioIODeviceType& masterType)
{
    if (setup.masterInput.isNotEmpty())
    {
        // This device is only asked for its names and is destroyed at the end of the block, before
        // openSecondaryInputs opens the same input for real.
        std::unique_ptr<juce::AudioIODevice> input (masterType.createDevice ({}, setup.masterInput));
        if (input != nullptr)
            masterInputNames = input->getInputChannelNames();
    }
    master = makeSoftwareClock != nullptr ? makeSoftwareClock() : std::make_unique<KalvorSaat>();
    if (master == nullptr)
        master = std::make_unique<KalvorSaat>();
    // The clock accepts any request and falls back to 48000 and 128 itself.
    master->open ({}, channelMask (2), setup.sampleRate, 128);
}

// Returns an empty text with master open, or an error text. A std::exception takes the same path
// as an error from open; anything else thrown passes on to openDevices.
juce::String Engine::openMasterDevice (juce::AudioIODeviceType& masterType)
{
    juce::String error;
    try
    {
        // A type without separate inputs and outputs has one name for the whole device, so
        // masterInput is ignored and the output name serves for both.
        const auto inputName = masterType.hasSeparateInputsAndOutputs() ? setup.masterInput : setup.masterOutput;
        // JUCE's JACK and ALSA types make a device when either name is theirs: an
        // output that names nothing would play A1 into no port without a word.
        if (setup.masterOutput.isNotEmpty() && masterType.hasSeparateInputsAndOutputs()
            && ! masterType.getDeviceNames (false).contains (setup.masterOutput))
            return fromUtf8 ("A1 cihazı açılamadı: ") + setup.masterOutput;
        master.reset (masterType.createDevice (setup.masterOutput, inputName));
        if (master == nullptr)
            return fromUtf8 ("A1 cihazı açılamadı: ") + setup.masterOutput;

        const int ins = std::min (master->getInputChannelNames().size(), 32);
        // At least two outputs are requested even if the device names fewer, and at most 32: 1
        // becomes 2, 8 stays 8, 64 becomes 32. Inputs have only the upper limit and may be 0.
        const int outs = std::max (std::min (master->getOutputChannelNames().size(), 32), 2);
        error = master->open (channelMask (ins), channelMask (outs), setup.sampleRate, (int) setup.bufferSize);
    }
    catch (const std::exception& e)
    {
        error = exceptionText (e);
    }
    if (error.isEmpty())
        return {};
    // Drops the half-opened device, so that a later null check on master sees it as closed.
    master.reset();
    return fromUtf8 ("A1 cihaz hatası: ") + error;
}

// Gives each strip the index of its record in secondaryIns, or -1 when it needs none. Strips that
// name the same device end up sharing one record.
void Engine::openSecondaryInputs (int blockSize)
{
    for (int i = 0; i < numStrips; ++i)
    {
        auto& state = channelStates[(size_t) i];
        state.secondaryIndex = -1;
        const auto& source = setup.sources[(size_t) i];
        if (source.device.isEmpty())
            continue;

        const bool fromMaster = source.device == EngineSetup::masterDeviceName;
        // Outside clock mode the master delivers its own inputs, so the strip keeps -1. In clock
        // mode the master is only a clock, and its input card has to be opened as a secondary.
        if (fromMaster && (! clockMode || setup.masterInput.isEmpty()))
            continue;

        // The A1 card gets the buffer size from the setup; other devices pass 0 and so ask for no
        // particular size.
        if (fromMaster)
            state.secondaryIndex =
                openSecondaryIn (setup.masterType, setup.masterInput, (int) setup.bufferSize, blockSize);
        else
            state.secondaryIndex = openSecondaryIn (source.type.isNotEmpty() ? source.type : setup.secondaryType,
                                                    source.device, 0, blockSize);
    }
}

void Engine::openSecondaryOutputs (int blockSize)
{
    for (int b = 0; b < numOutputs; ++b)
    {
        auto& state = outputStates[(size_t) b];
        state.secondaryOutIndex = -1;
        // Bus 0 is A1. It needs a secondary output only in clock mode; otherwise the master plays
        // it and the index stays -1.
        if (b == 0)
        {
            if (clockMode && setup.masterOutput.isNotEmpty())
                state.secondaryOutIndex =
                    openSecondaryOut (setup.masterType, setup.masterOutput, (int) setup.bufferSize, blockSize);
            continue;
        }
        const auto& device = setup.busDevices[(size_t) b];
        if (device.isEmpty())
            continue;
        const auto& type = setup.busTypes[(size_t) b];
        state.secondaryOutIndex =
            openSecondaryOut (type.isNotEmpty() ? type : setup.secondaryType, device, 0, blockSize);
    }
}

// The secondaries start first, each with its record as callback, and the master last with the
// engine as callback. When the master first calls the engine, every open secondary has already
// been started.
juce::String Engine::startDevices()
{
    for (auto* in : secondaryIns)
        if (in->device != nullptr)
            in->device->start (in);
    for (auto* out : secondaryOuts)
        if (out->device != nullptr)
            out->device->start (out);

    // An exception from a real card goes up to openDevices, which words it. Only the clock's
    // failure gets its own text below.
    if (! clockMode)
    {
        master->start (this);
        return {};
    }
    try
    {
        master->start (this);
    }
    catch (const std::exception& e)
    {
        return fromUtf8 ("Kalvor saati başlatılamadı: ") + exceptionText (e);
    }
    return {};
}

namespace
{
// Opens one secondary device into its record; a failure leaves its text in
// the record and no device.
template <typename Record>
void setRecordError (Record& record, const juce::String& text)
{
    // getStatus reads lastError under the same lock.
    const juce::ScopedLock sl (record.errorLock);
    record.lastError = text;
}

// Leaves the record with an open device, or with an error text and a null device; the rest of the
// engine tells the two apart by that pointer. channelsOut is set once a device has been created.
template <typename Record>
void openRecordDeviceUnchecked (Record& record, juce::AudioIODeviceType* type, bool asInput, int requestedBuffer,
                                double engineRate, int& channelsOut)
{
    auto setError = [&record] (const juce::String& text) { setRecordError (record, text); };

    if (record.typeName == "ASIO")
    {
        setError (fromUtf8 ("ASIO yalnızca A1 ana cihazında kullanılabilir"));
        return;
    }
    // An unknown type creates nothing, so it ends in the same null check as a name the type
    // refuses.
    if (type != nullptr)
        record.device.reset (asInput ? type->createDevice ({}, record.deviceName)
                                     : type->createDevice (record.deviceName, {}));
    if (record.device == nullptr)
    {
        setError (fromUtf8 ("Açılamadı"));
        return;
    }

    auto& device = *record.device;
    const int available = asInput ? device.getInputChannelNames().size() : device.getOutputChannelNames().size();
    // At least one channel is requested, and at most 8 inputs or 2 outputs: an input with 18
    // channels gives 8, a device that names none gives 1.
    channelsOut = juce::jlimit (1, asInput ? 8 : 2, available);
    const auto mask = channelMask (channelsOut);
    auto error = device.open (asInput ? mask : juce::BigInteger(), asInput ? juce::BigInteger() : mask,
                              chooseSampleRate (device, engineRate), requestedBuffer);
    // Written as a negated comparison so that a NaN rate fails as well as zero or a negative one.
    if (error.isEmpty() && ! (device.getCurrentSampleRate() > 0.0))
    {
        error = fromUtf8 ("Örnekleme hızı alınamadı");
        device.close();
    }
    if (error.isNotEmpty())
    {
        setError (error);
        record.device.reset();
    }
}

// A device that throws fails only its own record, like any other secondary failure.
template <typename Record>
void openRecordDevice (Record& record, juce::AudioIODeviceType* type, bool asInput, int requestedBuffer,
                       double engineRate, int& channelsOut)
{
    try
    {
        openRecordDeviceUnchecked (record, type, asInput, requestedBuffer, engineRate, channelsOut);
    }
    catch (const std::exception& e)
    {
        // Only a std::exception is kept inside the record; anything else reaches openDevices and
        // fails the whole open.
        setRecordError (record, exceptionText (e));
        record.device.reset();
    }
}
} // namespace

// Returns an index into secondaryIns that stays valid until closeDevices. A device already listed
// under the same type and name is reused, even if it failed to open, so it is not tried again for
// each strip. A failed device still gets a record, which lets getStatus show its error.
int Engine::openSecondaryIn (const juce::String& typeName, const juce::String& name, int requestedBuffer, int blockSize)
{
    for (int i = 0; i < secondaryIns.size(); ++i)
        if (secondaryIns[i]->deviceName == name && secondaryIns[i]->typeName == typeName)
            return i;

    auto* record = secondaryIns.add (new SecondaryIn());
    record->deviceName = name;
    record->typeName = typeName;
    int channels = 1;
    openRecordDevice (*record, findDeviceType (typeName), true, requestedBuffer, sampleRate, channels);
    if (record->device != nullptr)
    {
        record->clock = &clock;
        // Gets the device's actual rate and buffer size beside the engine's, since the two can
        // differ. This has to precede startDevices, where the record becomes the device's
        // callback.
        record->prepare (channels, record->device->getCurrentSampleRate(), sampleRate, blockSize,
                         record->device->getCurrentBufferSizeSamples());
    }
    return secondaryIns.size() - 1;
}

// Works like openSecondaryIn, but on secondaryOuts, and the channel count is not handed on to
// prepare.
int Engine::openSecondaryOut (const juce::String& typeName, const juce::String& name, int requestedBuffer,
                              int blockSize)
{
    for (int i = 0; i < secondaryOuts.size(); ++i)
        if (secondaryOuts[i]->deviceName == name && secondaryOuts[i]->typeName == typeName)
            return i;

    auto* record = secondaryOuts.add (new SecondaryOut());
    record->deviceName = name;
    record->typeName = typeName;
    int channels = 1;
    openRecordDevice (*record, findDeviceType (typeName), false, requestedBuffer, sampleRate, channels);
    if (record->device != nullptr)
    {
        record->clock = &clock;
        record->prepare (record->device->getCurrentSampleRate(), sampleRate, blockSize,
                         record->device->getCurrentBufferSizeSamples());
    }
    return secondaryOuts.size() - 1;
}

// Stops the master first, so that the engine's callback no longer runs while the secondaries go
// away. May be called with nothing open, as failOpen does after an early error.
void Engine::closeDevices()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    if (master != nullptr)
    {
        master->stop();
        master->close();
        master.reset();
    }
    for (auto* in : secondaryIns)
        if (in->device != nullptr)
        {
            in->device->stop();
            in->device->close();
        }
    for (auto* out : secondaryOuts)
        if (out->device != nullptr)
        {
            out->device->stop();
            out->device->close();
        }
    // The records are the callbacks of their devices, so they are deleted only after every device
    // has stopped. Indices held by strips and buses mean nothing from here until the next open
    // sets them again.
    secondaryIns.clear();
    secondaryOuts.clear();
}

// Unlike openDevices, this also ends the recording, and does so before the devices go.
void Engine::stopAll()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    stopRecording();
    stopPlayback();
    closeDevices();
}

void Engine::showMasterControlPanel()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    // A true result from the panel leads to a full reopen with the same setup, because settings
    // changed there can alter the rate or the buffer size.
    if (master != nullptr && master->hasControlPanel() && master->showControlPanel())
        (void) openDevices (setup); // a failure stays in openError, which the status shows
}

//==============================================================================
juce::StringArray Engine::getMasterInputChannelNames()
{
    if (master == nullptr)
        return {};
    // The master is the clock here, so the names come from the real input card, as
    // openSoftwareClock stored them.
    if (clockMode)
        return masterInputNames;
    return master->getInputChannelNames();
}

juce::Array<double> Engine::getAvailableSampleRates()
{
    if (master != nullptr)
        return master->getAvailableSampleRates();
    // With no device open, a fixed list still gives the user something to choose from.
    return { 44100.0, 48000.0, 96000.0 };
}

juce::Array<int> Engine::getAvailableBufferSizes()
{
    if (master != nullptr)
        return master->getAvailableBufferSizes();
    return { 64, 128, 256, 512, 1024 };
}

// Lists the secondaries that were wanted but did not open and whose type exists on this system.
// ASIO is left out because openRecordDeviceUnchecked refuses it every time, so trying again could
// not help.
juce::Array<DeviceId> Engine::getClosedSecondaryDevices (bool inputs) const
{
    juce::Array<DeviceId> result;
    auto collect = [&] (const auto& records) {
        for (auto* r : records)
            if (r->device == nullptr && r->typeName != "ASIO" && findDeviceType (r->typeName) != nullptr)
                result.add ({ r->typeName, r->deviceName });
    };
    if (inputs)
        collect (secondaryIns);
    else
        collect (secondaryOuts);
    return result;
}

// The index counts inputs first and then outputs, like the devices list of getStatus. With 3
// inputs and 2 outputs, 1 is the second input, 4 the second output, and 5 is ignored. Only a flag
// is set here.
void Engine::requestResync (int combinedIndex)
{
    const int n = secondaryIns.size();
    if (combinedIndex >= 0 && combinedIndex < n)
        secondaryIns[combinedIndex]->resyncRequested.store (true);
    else if (combinedIndex >= n && combinedIndex < n + secondaryOuts.size())
        secondaryOuts[combinedIndex - n]->resyncRequested.store (true);
}

bool Engine::isAsioBridgeOpen() const
{
    return asioBridge != nullptr && asioBridge->isOpen();
}

void Engine::setAsioTrackNames (const juce::StringArray& names)
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    if (asioBridge == nullptr)
        return;
    std::vector<std::string> utf8;
    for (auto& name : names)
        utf8.push_back (name.toStdString());
    asioBridge->setTrackNames (utf8);
}

//==============================================================================
std::optional<double> Engine::runningMasterRate()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    // An open master that is not playing also gives no value.
    if (master == nullptr || ! master->isPlaying())
        return std::nullopt;
    return master->getCurrentSampleRate();
}

// Builds a fresh snapshot from the open devices. With no master, the fields read from it keep
// their defaults.
EngineStatus Engine::getStatus()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    EngineStatus status;
    status.masterRunning = master != nullptr && master->isPlaying();
    {
        const juce::ScopedLock sl (errorLock);
        status.errorText = deviceError.isNotEmpty() ? deviceError : openError;
    }
    status.masterType = setup.masterType;
    status.clockMode = clockMode;
    status.dspLoad = dspLoad.load();

    if (asioBridge != nullptr)
    {
        status.asioBridgeOpen = asioBridge->isOpen();
        // Client state and block size are asked for only while the bridge is open; otherwise they
        // read false and 0.
        status.asioClientRunning = status.asioBridgeOpen && asioBridge->isClientRunning();
        status.asioClientBlockSize = status.asioBridgeOpen ? (std::int32_t) asioBridge->getClientBlockSize() : 0;
        status.asioUnderruns = (std::int32_t) asioBridge->getOutputUnderruns();
    }

    if (master != nullptr)
    {
        // In clock mode the user sees the card that was chosen, not the clock that drives the
        // engine.
        status.masterName = clockMode ? setup.masterOutput : master->getName();
        status.sampleRate = master->getCurrentSampleRate();
        status.bufferSize = master->getCurrentBufferSizeSamples();
        // The floor of 1 avoids a division by zero if the device reports no rate.
        const double rate = std::max (status.sampleRate, 1.0);
        // One buffer is added to the device's own latency: 96 + 128 samples at 48000 give about
        // 4.67 ms.
        status.inputLatencyMs = (master->getInputLatencyInSamples() + status.bufferSize) * 1000.0 / rate;
        status.outputLatencyMs = (master->getOutputLatencyInSamples() + status.bufferSize) * 1000.0 / rate;
        status.activeInputs = countBits (master->getActiveInputChannels());
        status.activeOutputs = countBits (master->getActiveOutputChannels());
    }

    // Serves input and output records alike. A record without a device gets only its label, error
    // text and direction.
    auto describe = [] (auto& record, bool isInput) {
        EngineStatus::DeviceStatus d;
        d.label = deviceTypeShortName (record.typeName) + ": " + record.deviceName;
        {
            const juce::ScopedLock sl (record.errorLock);
            d.errorText = record.lastError;
        }
        d.isInput = isInput;
        if (auto* device = record.device.get())
        {
            if (record.typeName == "Application" || record.typeName == "Bramo")
                d.statusText = device->getLastError();
            d.ok = device->isOpen() && d.errorText.isEmpty();
            // This device can be open and still report a fault, so being open is not enough for
            // ok.
            if (auto* cable = dynamic_cast<BramoDriverDevice*> (device))
                d.ok = d.ok && ! cable->reportsFault();
            d.activeChannels =
                countBits (isInput ? device->getActiveInputChannels() : device->getActiveOutputChannels());
            d.bufferSize = device->getCurrentBufferSizeSamples();
            d.sampleRate = device->getCurrentSampleRate();
            const auto& r = record.resampler;
            // The fill level is converted at the source rate when the resampler is pulling, else
            // at the destination rate, which can differ from each other.
            const double fifoRate = r.pulling ? r.sourceRate : r.destRate;
            const int deviceLatency = isInput ? device->getInputLatencyInSamples()
                                              : device->getOutputLatencyInSamples();
            // Adds the device's latency and the time held in the buffer. At 48000 on both sides,
            // 480 samples of latency and a targetFill of 464 give 10 + 10 = 20 ms.
            d.latencyMs = deviceLatency * 1000.0 / std::max (d.sampleRate, 1.0)
                          + (r.targetFill + 16) * 1000.0 / std::max (fifoRate, 1.0);
            // The offset is a fraction, so 0.00005 is shown as 50 ppm.
            d.driftPpm = r.offset * 1000000.0;
            d.underruns = r.underruns.load();
            d.overruns = r.overruns.load();
        }
        return d;
    };

    // Every record gets an entry, failed ones too, so positions match the indices that
    // requestResync takes.
    for (auto* in : secondaryIns)
        status.devices.add (describe (*in, true));
    for (auto* out : secondaryOuts)
        status.devices.add (describe (*out, false));

    if (clockMode)
    {
        // The A1 card is a secondary here, so its latency comes on top of the clock's. Outputs
        // follow the inputs: with 3 inputs, output 0 is entry 3. An index of -1 means no A1 output
        // was set, and nothing is added.
        const int index = outputStates[0].secondaryOutIndex;
        const int entry = secondaryIns.size() + index;
        if (index >= 0 && entry < status.devices.size())
            status.outputLatencyMs += status.devices.getReference (entry).latencyMs;
    }
    return status;
}

} // namespace bramo
