// CCamera<T>: features operations.
#ifndef KAM_CAMERA_FEATURES_H
#define KAM_CAMERA_FEATURES_H

#endif
