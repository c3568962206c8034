// The sound file table resolved to disc sectors and host files, and the
// resident effects: their upload requests, their sound-memory addresses and
// their play.
#include "gamelib/siop/siop.h"

#include "host/iop/iopio.h"
#include "host/iop/iopkernel.h"
#include "host/iop/iopsif.h"

#include <cstring>

namespace iop::siop {

enum { VAG_HEADER_BYTES = 48, HOST_PLAY_ONCE_BASE = 256, END_OF_LIST_ID = 0xFFFF };

ADPCM_FILENAME_INFO ADPCM_FileNames[FILE_TABLE_CAPACITY] = {ADPCM_FILE_TABLE_ROWS};
ADPCMFILE ADPCM_FileInfo[FILE_TABLE_CAPACITY];
ADPCM_SPOTINFO ADPCM_SpotFX[SPOT_ROWS];
int CD_SPOT_FILE_ID;
int FilesOnCD;

// A play-once host file is measured and closed; a looping one keeps its
// handle for streaming.
static void FindHostFile(int row, unsigned int *size, unsigned int *position)
{
    int fd = open(ADPCM_FileNames[row].Filename, IOP_O_RDONLY);
    if (fd < 0)
        return;
    *size = lseek(fd, 0, IOP_SEEK_END);
    *position = fd;
    if (ADPCM_FileNames[row].LoopInfo == 1 || *size <= VAG_HEADER_BYTES) {
        close(fd);
        *position = -(row + HOST_PLAY_ONCE_BASE);
    }
}

static void ResolveRow(int row)
{
    const char *path = ADPCM_FileNames[row].Filename;
    unsigned int size = 0, position = 0;
    int source = 0;
    if (strncmp(path, "cdrom0:", 7) == 0) {
        source = 1;
        CDFILE file;
        if (sceCdSearchFile(&file, path + 7) && file.size > VAG_HEADER_BYTES) {
            FilesOnCD++;
            size = file.size;
            position = file.lsn;
        }
    } else if (strncmp(path, "host0:", 6) == 0) {
        FindHostFile(row, &size, &position);
    }
    // A file no longer than its header holds no sample; every size taken from it would wrap.
    if (size <= VAG_HEADER_BYTES) {
        ADPCM_FileInfo[row] = {(short)ADPCM_FileNames[row].ID, 0, 0, source};
        printf("(%x) couldn't find lsn for file %s\n", row, path);
        return;
    }
    ADPCM_FileInfo[row] = {(short)ADPCM_FileNames[row].ID, size, position, source};
    AnyFiles = 1;
}

void InitADPCMFiles(void)
{
    sceSifInitRpc(0);
    if (sceCdInit(0))
        printf("CD Initialised OK\n");
    else
        printf("****CD Initialision failed.****\n");
    sceCdMmode(CD_MEDIA_CD);
    for (int row = 0; row < FILE_TABLE_CAPACITY; row++) {
        if (ADPCM_FileNames[row].ID == -1) {
            printf("*** End of ADPCM filename searching. %d Found and stored ***\n", row);
            return;
        }
        while (sceCdSync(0))
            ;
        ResolveRow(row);
    }
}

int GetFileID(int id)
{
    for (int row = 0; row < FILE_TABLE_CAPACITY; row++) {
        if (ADPCM_FileNames[row].ID == -1)
            return -1;
        if (ADPCM_FileNames[row].ID == id)
            return row;
    }
    return -1;
}

// 0 queued, 1 id not in the table (or the upload could not be queued, which
// ends the game's upload sequence), 2 file not found, 3 an upload running.
int TransferResidentSampleBank(int id, int slot)
{
    if (CD_SPOT_TRANS)
        return 3;
    int row = GetFileID(id);
    if (row < 0)
        return 1;
    if (ADPCM_FileInfo[row].size == 0)
        return 2;
    CD_SPOT_FILE_ID = row;
    return SpotFX_LoadAndTransfer(id, slot) < 0 ? 1 : 0;
}

// The row after the newest always ends the list; uploads borrow stream slot 0.
int SpotFX_LoadAndTransfer(int id, int slot)
{
    if (slot > LAST_SPOT_SLOT)
        return -1;
    if (USR_StartStream(0, 0, 0, id, 0, LOOP_UPLOAD, 0) < 0)
        return -1;
    CD_SPOT_TRANS = 1;
    ADPCM_SpotFX[slot].ID = id;
    ADPCM_SpotFX[slot + 1].ID = (unsigned int)-1;
    ADPCM_SpotFX[slot].SPUAddress = StreamMemoryEnd;
    return 0;
}

unsigned int GetFXSPUAddress(int id)
{
    for (int row = 0; row < SPOT_ROWS; row++) {
        if ((ADPCM_SpotFX[row].ID & 0xFFFF) == END_OF_LIST_ID)
            return (unsigned int)-1;
        if (ADPCM_SpotFX[row].ID == (unsigned int)id)
            return ADPCM_SpotFX[row].SPUAddress;
    }
    return (unsigned int)-1;
}

// The key state is left to the next status poll, which reads the envelope.
void PlayResidentSFX(int id, int voice, int left, int right, int pitch, int AR)
{
    SetVoiceData(voice, pitch, left, right, GetFXSPUAddress(id), AR);
    KeyOnVoice(voice);
}

} // namespace iop::siop
