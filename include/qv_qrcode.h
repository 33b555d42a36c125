/* The client library's QR-code scan for network set-up. */
#ifndef QV_QRCODE_H
#define QV_QRCODE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads frames of the frame channel until a QR code whose text is shorter than SIZE shows, or the
 * Wi-Fi chip pushes a network configuration that fits (it wins over a code of the same frame),
 * and puts that text, terminated, into BUF: returns 0 then, and waits as long as that takes.
 * A code holding a NUL byte is skipped like one that does not fit. Returns -1 at once for a null
 * BUF or a SIZE below 2. Must not run beside person detection, which uses the same channel. */
int Qv_QRCodeScan(char *buf, int size);

#ifdef __cplusplus
}
#endif

#endif /* QV_QRCODE_H */
