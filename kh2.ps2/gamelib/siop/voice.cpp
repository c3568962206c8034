// Voice control on the two sound cores, the stereo pair's start and each
// core's reverb. Voices 0 to 23 are core 0's, 24 to 47 core 1's.
#include "gamelib/siop/siop.h"

#include "host/iop/iopkernel.h"

namespace iop::siop {

enum { ALL_CHANNELS = 0xFFFFFF, WORK_AREA_HIGH = 0xFFFFF, WORK_AREA_LOW = 0xDFFFF };
enum { OUTPUT_MODE = 0x800, FASTEST_RELEASE = 0x1FC0, CLEAR_WORK_AREA = 0x100 };

unsigned short SPU_PausePitch[VOICES];
int StereoStarted, StereoChan1, StereoChan2;
unsigned int StereoPitch;
int CurrentReverb[2], CurrentRevDepL[2], CurrentRevDepR[2], CurrentRevFeed[2], CurrentRevDelay[2];
unsigned int CurrentReverbAddr[2] = {WORK_AREA_HIGH, WORK_AREA_HIGH}, g_ReverbChans[2];
static SDEFFECTATTR effect_attribute;

static int CoreOf(int voice) { return voice / SD_CORE_VOICES; }
static unsigned int BitOf(int voice) { return 1u << voice % SD_CORE_VOICES; }

void SetChannelVolume(int voice, int left, int right)
{
    sceSdSetParam(SdVoiceSelector(SD_VOLUME_LEFT, voice), left);
    sceSdSetParam(SdVoiceSelector(SD_VOLUME_RIGHT, voice), right);
}

void SetChannelPitch(int voice, int pitch)
{
    sceSdSetParam(SdVoiceSelector(SD_PITCH, voice), pitch);
    SPU_PausePitch[voice] = pitch;
}

void KeyOffVoice(int voice) { sceSdSetSwitch(SD_KEY_OFF | CoreOf(voice), BitOf(voice)); }

void KeyOnVoice(int voice)
{
    FlushDcache();
    sceSdSetSwitch(SD_KEY_ON | CoreOf(voice), BitOf(voice));
}

// The envelope word carries attack in its low byte and release in its high
// byte; decay and sustain stay at their maximum.
void SetVoiceData(int voice, int pitch, int left, int right, unsigned int address, int AR)
{
    SetChannelVolume(voice, left, right);
    sceSdSetParam(SdVoiceSelector(SD_PITCH, voice), pitch);
    sceSdSetParam(SdVoiceSelector(SD_ENVELOPE1, voice), (AR & 0xFF) << 8 | 0xFF);
    sceSdSetParam(SdVoiceSelector(SD_ENVELOPE2, voice), (AR >> 8) | FASTEST_RELEASE);
    sceSdSetAddr(SdVoiceSelector(SD_START_ADDRESS, voice), address);
}

void PauseAll(void)
{
    for (int voice = 0; voice < VOICES; voice++) {
        SPU_PausePitch[voice] = sceSdGetParam(SdVoiceSelector(SD_PITCH, voice));
        sceSdSetParam(SdVoiceSelector(SD_PITCH, voice), 0);
    }
}

void ResumeAll(void)
{
    for (int voice = 0; voice < VOICES; voice++)
        sceSdSetParam(SdVoiceSelector(SD_PITCH, voice), SPU_PausePitch[voice]);
}

static void AdpcmSetMasterVolume(int core, int volume)
{
    sceSdSetParam(SD_MASTER_VOLUME_LEFT | core, volume);
    sceSdSetParam(SD_MASTER_VOLUME_RIGHT | core, volume);
}

void AdpcmSdInit(int, int)
{
    sceSdInit(0);
    sceSdSetCoreAttr(SD_ATTR_OUTPUT_MODE, OUTPUT_MODE);
    for (int core = 0; core < SD_CORES; core++) {
        AdpcmSetMasterVolume(core, SD_VOLUME_UNITY);
        g_ReverbChans[core] = 0;
    }
}

// The play position can change between reads; take a value read twice running.
unsigned int GetNAX(int core, int channel)
{
    unsigned int selector = SD_PLAY_ADDRESS | core | channel << 1;
    for (;;) {
        unsigned int a = sceSdGetAddr(selector), b = sceSdGetAddr(selector), c = sceSdGetAddr(selector);
        if (a == b)
            return a;
        if (b == c)
            return b;
    }
}

void InitCheckStereoStatus(int voice1, int voice2, unsigned int pitch)
{
    StereoChan1 = voice1;
    StereoChan2 = voice2;
    StereoPitch = pitch;
    StereoStarted = 1;
}

void ClearCheckStereoStatus(void) { StereoStarted = 0; }

// An active slot in step 0 on the voice, other than the one given; -1 if none.
static int PlayingSlotOn(int voice, int other_than)
{
    for (int slot = 0; slot < MAX_STREAMS; slot++) {
        const STREAMDATA &s = StreamBuffer[slot];
        if (slot != other_than && s.Status && s.iStatus == STEP_PLAYING && s.Channel == voice)
            return slot;
    }
    return -1;
}

// Both voices of the pair get their pitch at the same instant, so neither
// runs ahead of the other.
void CheckTwoStreamsStatus(int voice1, int voice2, unsigned int pitch)
{
    if (!StereoStarted)
        return;
    int first = PlayingSlotOn(voice1, -1);
    if (first < 0 || PlayingSlotOn(voice2, first) < 0)
        return;
    for (int voice : {voice1, voice2}) {
        sceSdSetParam(SdVoiceSelector(SD_PITCH, voice), pitch);
        SPU_PausePitch[voice] = pitch;
    }
    StereoStarted = 0;
}

// The two cores' work areas must not overlap: the first core switched on
// takes the area ending at the top of sound memory, the second the one below.
void SOUND_EnableEffects(int core, int mode, int depth_left, int depth_right, int delay, int feedback)
{
    int other = core ^ 1;
    unsigned int end = CurrentReverb[other] && CurrentReverbAddr[other] == WORK_AREA_HIGH ? WORK_AREA_LOW : WORK_AREA_HIGH;
    CurrentReverb[core] = mode;
    CurrentRevDepL[core] = depth_left;
    CurrentRevDepR[core] = depth_right;
    CurrentRevDelay[core] = delay;
    CurrentRevFeed[core] = feedback;
    CurrentReverbAddr[core] = end;
    SOUND_SetEffectMasterVolume(core, 0, 0);
    sceSdSetAddr(SD_WORK_AREA_END | core, end);
    effect_attribute = {mode | CLEAR_WORK_AREA, (short)depth_left, (short)depth_right, delay, feedback};
    sceSdSetEffectAttr(core, &effect_attribute);
    sceSdSetCoreAttr(SD_ATTR_EFFECT_ENABLE | core, 1);
}

void SOUND_DisableEffects(int core)
{
    SOUND_EnableEffects(core, 0, 0, 0, 0, 0);
    sceSdSetCoreAttr(SD_ATTR_EFFECT_ENABLE | core, 0);
}

void SOUND_SetEffectMasterVolume(int core, int left, int right)
{
    sceSdSetParam(SD_REVERB_RETURN_LEFT | core, left);
    sceSdSetParam(SD_REVERB_RETURN_RIGHT | core, right);
}

static void WriteSendMask(int core)
{
    sceSdSetSwitch(SD_REVERB_SEND_LEFT | core, g_ReverbChans[core]);
    sceSdSetSwitch(SD_REVERB_SEND_RIGHT | core, g_ReverbChans[core]);
}

void SOUND_AllChannelEffectsOn(int core)
{
    g_ReverbChans[core] = ALL_CHANNELS;
    WriteSendMask(core);
}

void SOUND_AllChannelEffectsOff(int core)
{
    g_ReverbChans[core] = 0;
    WriteSendMask(core);
}

void SOUND_SetChannelEffectOn(int voice)
{
    g_ReverbChans[CoreOf(voice)] |= BitOf(voice);
    WriteSendMask(CoreOf(voice));
}

void SOUND_SetChannelEffectOff(int voice)
{
    g_ReverbChans[CoreOf(voice)] &= ~BitOf(voice);
    WriteSendMask(CoreOf(voice));
}

} // namespace iop::siop
