// Fruit; see berrix.h.
#include "demogame/berrix.h"

BerrixData Berrix[BERRIX_PIECES];
int BERRIXCOUNT, i_tempberrix;
BerrixPose WInfo[BERRIX_POSES];
unsigned short berrix_a[3];
ScreenBerrix WScr[SCREEN_BERRIXS];
int i_screenberrix;
KHVEC NewBerrixPos[NEW_BERRIXS];
int NEWBERRIXS;

void InitBerrix(void) {}
void LoadBerrix(void) {}
int SaveBerrix(void) { return 0; }
void ResetBerrix(void) {}
void UpdateBerrix(void) {}
void DrawBerrix(void) {}
int HitBerrix(GameObject *) { return 0; }
void FlyBerrix(BerrixData *) {}
void AddTempBerrix(CrateRecord *, int, float, float, float) {}
void AddScreenBerrix(float, float, float) {}
void UpdateScreenBerrixs(void) {}
