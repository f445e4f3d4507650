// A camera that orbits a moving target at a distance, an elevation and an
// azimuth, each stepped by keys within its limits, and swings after the
// target's turns through two smoothed follow angles instead of snapping.
// Each frame the target's pose goes in and the camera's pose comes out.
#pragma once

#include <cstdint>

namespace viewer {

struct OrbitParameter {
    float value;
    float minimum;
    float maximum;
    float rate;  // units per second at multiplier 1
};

// What ComputePose reads of the target: its pose, then the two follow-angle
// goals, into which the smoothed angles are written back.
struct OrbitTarget {
    float x, y, z, pitch, yaw, roll;
    float followGoal1;
    float followGoal2;
};

class OrbitCamera {
public:
    OrbitCamera();

    void SaveParameters();
    void RestoreParameters();

    void SetDistanceLimits(float minimum, float maximum, float rate);
    void SetElevationLimits(float minimum, float maximum, float rate);
    void SetAzimuthLimits(float minimum, float maximum, float rate);

    // mode 1 steps at twice the rate; other modes at 0.5 (distance) or 0.2
    // (angles) of it. noClamp leaves the limits out.
    void IncreaseDistance(int32_t mode, float dt, bool noClamp);
    void DecreaseDistance(int32_t mode, float dt, bool noClamp);
    void SetDistance(float value, bool noClamp);
    void AddDistance(float delta, bool noClamp);
    float GetDistance() const { return mDistance.value; }

    void IncreaseElevation(int32_t mode, float dt, bool noClamp);
    void DecreaseElevation(int32_t mode, float dt, bool noClamp);
    void SetElevation(float value, bool noClamp);
    float GetElevation() const { return mElevation.value; }

    void IncreaseAzimuth(int32_t mode, float dt, bool noClamp);
    void DecreaseAzimuth(int32_t mode, float dt, bool noClamp);
    void SetAzimuth(float value, bool noClamp);
    float GetAzimuth() const { return mAzimuth.value; }

    // Follow times are the reciprocals of the follow rates; a time of 0 or
    // less follows at once.
    void SetElevationFollowTime(float t);
    void SetAzimuthFollowTime(float t);
    float GetElevationFollowTime() const;
    float GetAzimuthFollowTime() const;
    void SetFollowAngles(float a, float b);

    // Smooths the follow angles towards the target's goals and places the
    // camera; the pose is read with GetPose.
    void ComputePose(OrbitTarget* target, float dt);
    // x, y, z, pitch, yaw, roll.
    const float* GetPose() const { return mPose; }

    OrbitParameter mDistance;
    OrbitParameter mElevation;
    float mElevationFollowRate;
    OrbitParameter mAzimuth;
    float mAzimuthFollowRate;
    OrbitParameter mSaved[3];
    float mFollow1 = 0.0f;
    float mFollow2 = 0.0f;
    float mPose[6] = {};
};

}  // namespace viewer
