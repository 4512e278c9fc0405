// image transfer
