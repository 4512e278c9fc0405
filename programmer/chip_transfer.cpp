// chip transfer
