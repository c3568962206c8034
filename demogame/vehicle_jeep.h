// The jeep: the one four-wheeled model that moves every driven vehicle
// other than the sphere and the glider. The chassis turns about a point
// behind its centre, forward and side velocities have their own friction,
// and four wheel rays give the springs that pitch and roll the body.
#pragma once

#include "demogame/creature.h"

typedef struct KHPAD KHPAD;
typedef struct KHHGOBJ KHHGOBJ;

enum { JEEP_WHEELS = 4, VEHICLE_WHEEL_POINTS = 12, VEHICLE_KINDS = 2 };

typedef struct BuggyData {
    KHVEC vel;         // world, units per second
    float drive_dir;   // heading + steer, degrees
    float throttle;    // 0 to 1
    int contact_mask;  // wheel contact in the last three steps
    int contact_history; // newest in bit 0
    float side_drift;
    float accel;       // smoothed forward acceleration, 1 = 12 units/s^2
    float side_decel;  // this step's, 1 = 6 units/s^2
    KHVEC local_vel;   // x sideways, z forward
    unsigned short xrot_sample, zrot_sample;
    float clearance;
    float target_pitch, target_roll;
    float pitch, roll; // degrees
    float tilt_half_life;
    float target_heading; // degrees
    float stick_throttle;
    float heading_copy;
    float steer, old_steer; // degrees, -45 to 45
    float wheel_spin[JEEP_WHEELS]; // degrees
    float heading, old_heading;
    float yaw_rate; // degrees per second
    int reversing;
    KHVEC turn_offset; // of the chassis centre by this step's turn
    KHVEC wheel_ray[JEEP_WHEELS];
    float spring[JEEP_WHEELS];
    float gear; // 1 forwards, 0 reversing, smoothed
    Creature *driver;
    float stick_angle; // degrees between the stick and the heading
    int wheel_hit[JEEP_WHEELS];
    KHVEC rel_offset; // of the chassis from the driver
} BuggyData;

typedef struct VehicleData {
    float shadow_scale;
} VehicleData;

extern BuggyData PlayerBuggy;
extern KHVEC vWHEEL[VEHICLE_WHEEL_POINTS]; // the first four: wheel mounts, chassis space
extern VehicleData VData[VEHICLE_KINDS];
extern KHHGOBJ *JeepChassis; // the jeep's own model; none in this build

void MoveVehicleOther(Creature *c, KHPAD *pad);
void DriveJeep(BuggyData *jeep, const KHPAD *pad);
void TurnChassis(BuggyData *jeep);
void SpinWheelsJeep(BuggyData *jeep);
void ProcessMovement(BuggyData *jeep);
void UpdateVelocity(BuggyData *jeep, const KHVEC *displacement, float dt);
void NewRotateBuggy(Creature *c);
void CalcWheelSpringLengthsJeep(BuggyData *jeep, int tilt);
void TiltBuggyJeep(BuggyData *jeep);
void TiltSeek(BuggyData *jeep);
// rotation, when given, receives the matrix before the translation.
void GenerateVehicleMatrix(KHMTX *out, KHMTX *rotation, const BuggyData *jeep, int tilt, int offset);
void DrawVrompJeep(Creature *c);

void SteeringUpdate(float *value, float target);
void CounterCentralRotationJeep(BuggyData *jeep);
void CounterCentralRotation(BuggyData *jeep);
void SpinWheels(BuggyData *jeep);
void CalcWheelSpringLengths(BuggyData *jeep, int tilt);
void TiltBuggy(BuggyData *jeep);
void LimitSpeedZbyXZ(KHVEC *v, float max);
void CalcBuggyYVel(BuggyData *jeep);
void CalcWheelTerrain(BuggyData *jeep);
void LimitSpringLengthsAndSetRelOffset(BuggyData *jeep);
