// CCamera<T>: geometry operations.
#ifndef KAM_CAMERA_GEOMETRY_H
#define KAM_CAMERA_GEOMETRY_H

#endif
