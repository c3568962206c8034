// The camera rails, places along them, and the game camera that follows the
// player by them: a mode per level and situation, eased position and angles,
// blends between modes and the shake of explosions.
#pragma once

#include "demogame/creature.h"
#include "kh3d/khgscn.h"
#include "khmath/khmtx.h"

typedef struct KHMTL KHMTL;

enum { RAILS = 8, RAIL_CANDIDATES = 3 };

// CameraRail kind
enum { RAIL_EMPTY = -1, RAIL_NORMAL = 0, RAIL_BONUS = 1, RAIL_DEATH = 2 };

// temp_rail_end: where the last walk along a rail stopped short
enum { RAIL_END_NONE = 0, RAIL_END_LAST = 1, RAIL_END_FIRST = 2 };

// RailPosition view: where the corridor centre lies seen along the rail
enum { VIEW_AHEAD = 1, VIEW_BEHIND = 2, VIEW_LEFT = 4, VIEW_RIGHT = 8 };

// A corridor of quads between a left and a right edge spline, with the
// camera line in the middle; quad s spans points s and s + 1 of the edges.
typedef struct CameraRail {
    KHGSPLINE *plat_in, *cam_in, *left, *mid, *right, *cam_out, *plat_out;
    float plat_in_length, plat_out_length; // 25.0 when the spline is missing
    short segments;                        // quads
    signed char kind;                      // RAIL_*
    unsigned char loop;                    // 1: the last quad joins back to point 0
} CameraRail;

extern CameraRail Rail[RAILS];
extern int nRAILS;
extern RailPosition cRPos[RAIL_CANDIDATES];
extern int cRPosCOUNT;
extern RailPosition *best_cRPos; // null: none
extern RailPosition TempRPos;
extern int temp_iRAIL, temp_iALONG, temp_rail_end;

void InitRails(void);
// start_rail -1: a free search over every rail; full: along, across and the
// derived fields as well.
void FindRailPosition(const KHVEC *p, RailPosition *out, int start_rail, int start_quad, int full);
float BestRailPosition(const KHVEC *p, RailPosition *out, int rail, int start_quad); // the quad's height difference
void ComplexRailPosition(const KHVEC *p, int start_rail, int start_quad, RailPosition *out);
void RailInfo(const RailPosition *q, KHVEC *campos, unsigned short *angle, short *view_angle, unsigned char *view);
float RatioBetweenEdges(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c, const KHVEC *d);
void MoveRailPosition(float dist, KHVEC *out, const RailPosition *q, int backwards);
void GetALONG(const KHVEC *p, RailPosition *out, int start_rail, int start_quad, int full); // out null: TempRPos
int FurtherALONG(const RailPosition *a, const RailPosition *b);
float LookUpDownRail(const GameObject *obj, unsigned short angle, unsigned char view);

// Camera modes
enum {
    CAM_NONE = -1,
    CAM_DEFAULT = 0,
    CAM_FOLLOW = 4,
    CAM_RAIL = 5,
    CAM_TRANSPORTER = 6,
    CAM_BEHIND = 7,
    CAM_LOGO = 8,
    CAM_HUB_ORBIT = 9,
    CAM_PLOPCAM = 10,
    CAM_RAIL_MIXED = 12,
    CAM_FLYING = 14,
    CAM_SPHERE = 15,
    CAM_SMACKO = 16,
    CAM_TITLES = 17,
    CAM_GAMEOVER = 18,
};

typedef struct GameCamera {
    KHMTX mtx; // row 3 the position
    float axes[9];
    KHVEC pos, blend_from, goal, speed;
    float lookahead, judder, blend_time, blend_duration;
    int pitch, yaw, roll;
    unsigned short blend_from_pitch, pitch_goal, blend_from_yaw, yaw_goal, blend_from_roll, roll_goal;
    signed char mode, vertical;
} GameCamera;

extern GameCamera GameCam;
extern float CAMSTOPNEAR, CAMSTOPFAR, CAMTOVROMP2, ORVIXCAMHEIGHT, LOGOCAMX, LOGOCAMY, LOGOCAMZ;
extern float Blend; // mode 12: 0 the side view, 1 the behind view
extern KHGSPLINE *pVIS; // the camera spline the view follows, null none
extern int iVIS;        // its knot
extern KHMTL *ctmtl;

void MoveGameCamera(GameCamera *camera, GameObject *obj);
void ResetGameCameras(GameCamera *first, int count);
void JudderGameCamera(GameCamera *camera, float seconds);
void BlendGameCamera(GameCamera *camera, float seconds);
int InSmackoArea(const KHVEC *point);
void InitCameraTargetMaterial(void);
void DrawCameraTarget(const KHVEC *point);
void DrawMtlLine3D(KHMTL *material, const KHVEC *a, const KHVEC *b);
void AddCross(const KHVEC *point, float size);
